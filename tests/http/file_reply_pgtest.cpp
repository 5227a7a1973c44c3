// Byte ranges and validators of the file replies, over real HTTP against the
// real binary: a file of the storage folder and a file of the embedded front
// end answer ranges, conditions and HEAD as a static file server does.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/support/fixtures.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

namespace fs = std::filesystem;

using testsupport::Http;
using testsupport::HttpReply;
using testsupport::ServerProcess;

// Bytes that differ at every offset of a short stretch, so a wrong offset
// shows.
std::string Pattern(std::size_t n, char salt) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        // Since 7 and 26 share no factor, 26 neighbouring offsets give 26 different letters before
        // the pattern repeats. The salt shifts every letter: salt 1 begins "bi", salt 2 begins
        // "cj", so the contents made with those two salts differ at each offset.
        s.push_back(static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(salt)) % 26));
    }
    return s;
}

// Reads the file unformatted, so whitespace and line ends survive. A file that can't be opened
// gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// GoogleTest builds a new fixture for each test, so a test gets its own database and server
// process and sees no files or state of another. RunTable holds the checks that both kinds of file
// share; the tests add what is particular to theirs.
class FileReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use srv_
        // without checking it.
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        srv_ = std::make_unique<ServerProcess>(testsupport::DbEnv(db_.Part()));
        ASSERT_TRUE(srv_->Start()) << srv_->Stderr();
    }

    // What every request of the table is judged against.
    struct Target {
        // Goes into the failure trace only.
        const char* name;
        std::string path;
        // The uncompressed bytes the server is expected to hold. The table's offsets need more
        // than 300 of them, as substr(300) must leave something, and at most 99999, so that
        // "bytes=-99999" covers the whole file.
        std::string content;
    };

    // Learns the validators from a plain GET, builds the table around them and the content, then
    // sends each case as a request of its own. A failed ASSERT in here leaves only this function;
    // the calling test goes on after it.
    void RunTable(const Target& t) {
        SCOPED_TRACE(t.name);
        const std::string n = std::to_string(t.content.size());
        // Range ends are inclusive, so the last offset is one less than the size: for 1000 bytes,
        // "bytes=250-" is answered as "bytes 250-999/1000".
        const std::string last = std::to_string(t.content.size() - 1);
        auto first = Http("GET", srv_->Url(t.path));
        ASSERT_EQ(first.status, 200);
        // Must be a strong tag: the cases put "W/" in front of it to make its weak form, and
        // expect it to satisfy If-Range as it stands.
        const std::string etag = first.Header("etag");
        const std::string modified = first.Header("last-modified");
        ASSERT_FALSE(etag.empty());
        ASSERT_FALSE(modified.empty());

        struct Case {
            const char* name;
            std::string method;
            std::vector<std::string> headers;
            int status;
            std::string body;           // exactly these bytes
            std::string content_range;  // "" for none
        };
        const std::string& c = t.content;
        const std::string kRefused = "Range Not Satisfiable";
        std::vector<Case> cases = {
            {"whole", "GET", {}, 200, c, ""},
            {"a-b", "GET", {"Range: bytes=100-199"}, 206, c.substr(100, 100), "bytes 100-199/" + n},
            {"a- from the start, as a media element asks",
             "GET",
             {"Range: bytes=0-"},
             206,
             c,
             "bytes 0-" + last + "/" + n},
            {"a- from inside",
             "GET",
             {"Range: bytes=250-"},
             206,
             c.substr(250),
             "bytes 250-" + last + "/" + n},
            {"-n",
             "GET",
             {"Range: bytes=-50"},
             206,
             c.substr(c.size() - 50),
             "bytes " + std::to_string(c.size() - 50) + "-" + last + "/" + n},
            {"-n past the start",
             "GET",
             {"Range: bytes=-99999"},
             206,
             c,
             "bytes 0-" + last + "/" + n},
            {"a-b past the end is cut",
             "GET",
             {"Range: bytes=300-99999"},
             206,
             c.substr(300),
             "bytes 300-" + last + "/" + n},
            {"start past the end",
             "GET",
             {"Range: bytes=" + n + "-"},
             416,
             kRefused,
             "bytes */" + n},
            {"end before start", "GET", {"Range: bytes=20-10"}, 416, kRefused, "bytes */" + n},
            {"empty suffix", "GET", {"Range: bytes=-0"}, 416, kRefused, "bytes */" + n},
            {"several ranges get the whole file", "GET", {"Range: bytes=0-9,20-29"}, 200, c, ""},
            {"another unit is ignored", "GET", {"Range: items=0-9"}, 200, c, ""},
            {"If-None-Match of its tag", "GET", {"If-None-Match: " + etag}, 304, "", ""},
            {"If-None-Match in a list, weak",
             "GET",
             {"If-None-Match: \"other\", W/" + etag},
             304,
             "",
             ""},
            {"If-None-Match of another tag", "GET", {"If-None-Match: \"other\""}, 200, c, ""},
            {"If-None-Match wins over If-Modified-Since",
             "GET",
             {"If-None-Match: \"other\"", "If-Modified-Since: " + modified},
             200,
             c,
             ""},
            {"If-Modified-Since its time", "GET", {"If-Modified-Since: " + modified}, 304, "", ""},
            {"If-Modified-Since before it",
             "GET",
             {"If-Modified-Since: Thu, 01 Jan 1998 00:00:00 GMT"},
             200,
             c,
             ""},
            {"If-Modified-Since unreadable", "GET", {"If-Modified-Since: yesterday"}, 200, c, ""},
            {"If-Range of its tag",
             "GET",
             {"Range: bytes=10-19", "If-Range: " + etag},
             206,
             c.substr(10, 10),
             "bytes 10-19/" + n},
            {"If-Range of its time",
             "GET",
             {"Range: bytes=10-19", "If-Range: " + modified},
             206,
             c.substr(10, 10),
             "bytes 10-19/" + n},
            {"If-Range of another tag",
             "GET",
             {"Range: bytes=10-19", "If-Range: \"other\""},
             200,
             c,
             ""},
            {"If-Range of a weak tag",
             "GET",
             {"Range: bytes=10-19", "If-Range: W/" + etag},
             200,
             c,
             ""},
            {"HEAD", "HEAD", {}, 200, "", ""},
            {"HEAD of a range", "HEAD", {"Range: bytes=100-199"}, 206, "", "bytes 100-199/" + n},
            {"a range asked for compressed is sent plain",
             "GET",
             {"Range: bytes=100-199", "Accept-Encoding: br, gzip"},
             206,
             c.substr(100, 100),
             "bytes 100-199/" + n},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(k.name);
            HttpReply r = Http(k.method, srv_->Url(t.path), k.headers);
            EXPECT_EQ(r.status, k.status);
            EXPECT_EQ(r.body, k.body);
            // An empty expectation also checks that full and 304 replies carry no Content-Range.
            EXPECT_EQ(r.Header("content-range"), k.content_range);
            // The validators and the cache lifetime are expected on every status of the table, 304
            // and 416 included.
            EXPECT_EQ(r.Header("etag"), etag);
            EXPECT_EQ(r.Header("last-modified"), modified);
            EXPECT_EQ(r.Header("cache-control"), "public, max-age=900");
            // Holds even for the case that offers br and gzip, because range offsets count plain
            // bytes.
            EXPECT_TRUE(r.Header("content-encoding").empty());
            if (k.status != 304) {
                EXPECT_EQ(r.Header("accept-ranges"), "bytes");
            }
            if (k.method == "HEAD") {
                // A HEAD reply has no body but announces the length GET would send. The 100
                // belongs to the one HEAD range in the table, 100-199, and must change along with
                // it.
                EXPECT_EQ(r.Header("content-length"), k.status == 206 ? "100" : n);
            }
        }
    }

    // Declared before srv_, so it is destroyed after it and the database object outlives the
    // server object.
    testsupport::ScratchDb db_;
    std::unique_ptr<ServerProcess> srv_;
};

TEST_F(FileReplyTest, StorageFileAnswersRangesAndConditions) {
    REQUIRE_PG(db_);
    const std::string path = srv_->StoragePath() + "/directory-generic-gen/listening.mp3";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // first request. The server is already running by then.
    std::ofstream(path, std::ios::binary) << Pattern(1000, 1);
    RunTable({"storage file", "/wormhole/directory-generic-gen/listening.mp3", ReadAll(path)});

    // The headers of a download stay as they were.
    auto r = Http("GET", srv_->Url("/wormhole/directory-generic-gen/listening.mp3"),
                  {"Range: bytes=0-"});
    EXPECT_EQ(r.Header("content-disposition"), "attachment; filename=\"listening.mp3\"");
    EXPECT_EQ(r.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(r.Header("content-type"), "audio/mpeg");
    // Offset 5000 lies past the 1000 bytes, so this checks the header on a refused range too.
    auto unsatisfiable = Http("GET", srv_->Url("/wormhole/directory-generic-gen/listening.mp3"),
                              {"Range: bytes=5000-"});
    EXPECT_EQ(unsatisfiable.Header("x-content-type-options"), "nosniff");
}

TEST_F(FileReplyTest, EmbeddedFileAnswersRangesAndConditions) {
    REQUIRE_PG(db_);
    // The expected bytes come from the source tree, so the server binary must have been built from
    // the same index.html.
    RunTable({"embedded file", "/adm/index.html",
              ReadAll(std::string(SOURCE_DIR) + "/ui/adm/index.html")});

    // Asked for whole, the page is still compressed, under a weak tag that a
    // condition matches and a range does not.
    auto whole = Http("GET", srv_->Url("/adm/index.html"), {"Accept-Encoding: br"});
    EXPECT_EQ(whole.Header("content-encoding"), "br");
    const std::string weak = whole.Header("etag");
    EXPECT_EQ(weak.substr(0, 2), "W/");
    EXPECT_EQ(
        Http("GET", srv_->Url("/adm/index.html"), {"Accept-Encoding: br", "If-None-Match: " + weak})
            .status,
        304);
    EXPECT_EQ(
        Http("GET", srv_->Url("/adm/index.html"), {"Range: bytes=0-9", "If-Range: " + weak}).status,
        200);
}

// A file that changed since the client took its first part is sent whole.
TEST_F(FileReplyTest, IfRangeOfAChangedFileGetsTheWholeFile) {
    REQUIRE_PG(db_);
    const std::string path = srv_->StoragePath() + "/zux-templates/rekaman.mp3";
    const std::string url = srv_->Url("/wormhole/zux-templates/rekaman.mp3");
    // Old and new content are both 600 bytes long, so the size alone can't reveal the change.
    std::ofstream(path, std::ios::binary) << Pattern(600, 1);
    auto before = Http("GET", url, {"Range: bytes=0-99"});
    ASSERT_EQ(before.status, 206);
    const std::string old_tag = before.Header("etag");
    const std::string old_time = before.Header("last-modified");

    const std::string fresh = Pattern(600, 2);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << fresh;
    // HTTP dates count whole seconds. Without this step both writes could fall in the same second,
    // and the old Last-Modified would still match.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(30));

    for (const auto& cond : {old_tag, old_time}) {
        SCOPED_TRACE(cond);
        // A 206 here would let a client join 100 old bytes to 500 new ones.
        auto r = Http("GET", url, {"Range: bytes=100-", "If-Range: " + cond});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, fresh);
        EXPECT_NE(r.Header("etag"), old_tag);
        EXPECT_EQ(Http("GET", url, {"If-None-Match: " + old_tag}).status, 200);
    }
    // The counterpart with the current tag: the same range is now honoured, which shows that the
    // 200s above came from the outdated validators.
    auto r =
        Http("GET", url, {"Range: bytes=100-", "If-Range: " + Http("GET", url).Header("etag")});
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.body, fresh.substr(100));
}

// A large file is sent in full, range or not, however the socket takes it.
TEST_F(FileReplyTest, LargeFileAndItsRangeArriveWhole) {
    REQUIRE_PG(db_);
    const std::string path = srv_->StoragePath() + "/directory-generic-gen/besar.bin";
    // 8 << 20 is 8388608 bytes.
    const std::string content = Pattern(8 << 20, 3);
    std::ofstream(path, std::ios::binary) << content;
    const std::string url = srv_->Url("/wormhole/directory-generic-gen/besar.bin");
    auto whole = Http("GET", url);
    EXPECT_EQ(whole.status, 200);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of content.
    EXPECT_TRUE(whole.body == content);
    // Both ends count: 5000999 - 1000 + 1 = 5000000 bytes.
    auto part = Http("GET", url, {"Range: bytes=1000-5000999"});
    EXPECT_EQ(part.status, 206);
    EXPECT_TRUE(part.body == content.substr(1000, 5000000));
}

}  // namespace
