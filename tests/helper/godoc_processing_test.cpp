// The Google document reader against a fake token endpoint, Docs interface
// and picture host on loopback.

#include "internal/helper/godoc_processing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/config/config.hpp"
#include "internal/util/json.hpp"
#include "tests/support/fake_google.hpp"
#include "tests/support/fixtures.hpp"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

constexpr const char* kFolder = "directory-media-X";

// Builders of the few Docs structures the reader looks at.
bj::value DocRun(const std::string& text, bj::object style = {}) {
    return bj::object{{"textRun", bj::object{{"content", text}, {"textStyle", std::move(style)}}}};
}
bj::value Picture(const std::string& id) {
    return bj::object{{"inlineObjectElement", bj::object{{"inlineObjectId", id}}}};
}
bj::value Para(bj::array elements, const std::string& list_id = "", int level = 0) {
    bj::object p{{"elements", std::move(elements)}};
    if (!list_id.empty()) {
        p["bullet"] = bj::object{{"listId", list_id}, {"nestingLevel", level}};
    }
    return bj::object{{"paragraph", std::move(p)}};
}
bj::value Cell(bj::array content, int row_span = 1, int col_span = 1) {
    return bj::object{
        {"content", std::move(content)},
        {"tableCellStyle", bj::object{{"rowSpan", row_span}, {"columnSpan", col_span}}}};
}
bj::value TextCell(const std::string& text) { return Cell({Para({DocRun(text + "\n")})}); }
bj::value Table(const std::vector<std::vector<bj::value>>& rows, int columns) {
    bj::array out;
    for (const auto& r : rows) {
        out.push_back(bj::object{{"tableCells", bj::array(r.begin(), r.end())}});
    }
    return bj::object{{"table", bj::object{{"rows", static_cast<int>(rows.size())},
                                           {"columns", columns},
                                           {"tableRows", std::move(out)}}}};
}
// A question table: four header values, the question cell, then options.
bj::value Template(const std::vector<bj::value>& header,
                   const bj::value& question,
                   const std::vector<std::pair<std::string, bj::value>>& ops) {
    std::vector<std::vector<bj::value>> rows;
    const char* labels[] = {"TS", "KD", "KJ", "ABS"};
    for (int i = 0; i < 4; ++i) {
        rows.push_back({TextCell(labels[i]), header[i]});
    }
    rows.push_back({TextCell("Soal"), question});
    for (const auto& [label, cell] : ops) {
        rows.push_back({TextCell(label), cell});
    }
    return Table(rows, 2);
}
std::string Document(bj::array body, bj::object objects = {}, bj::object lists = {}) {
    return bj::serialize(bj::object{{"documentId", "doc"},
                                    {"body", bj::object{{"content", std::move(body)}}},
                                    {"inlineObjects", std::move(objects)},
                                    {"lists", std::move(lists)}});
}
bj::value ImageObject(const std::string& uri, bj::value size = nullptr) {
    bj::object embedded{{"imageProperties", bj::object{{"contentUri", uri}}}};
    if (!size.is_null()) {
        embedded["size"] = std::move(size);
    }
    return bj::object{{"inlineObjectProperties", bj::object{{"embeddedObject", embedded}}}};
}

class GodocReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("godoc-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "storage");
        google_ = std::make_unique<testsupport::FakeGoogle>(dir_.string());
    }
    void TearDown() override {
        google_.reset();
        fs::remove_all(dir_);
    }

    std::unique_ptr<domain::GodocProcessingHelper> Reader(config::Config::GooglePart part) {
        config::Config cfg;
        cfg.Google = std::move(part);
        auto made = helper::NewGodocProcessing(cfg);
        EXPECT_TRUE(made.has_value()) << made.error().message;
        return made ? std::move(*made) : nullptr;
    }
    domain::Result<domain::SoulRead> Read(const std::string& doc_id) {
        auto reader = Reader(google_->Part());
        return reader->GetSoul(doc_id, (dir_ / "storage").string(), kFolder);
    }
    std::string Stored(const std::string& rel) {
        std::ifstream in(dir_ / "storage" / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    std::unique_ptr<testsupport::FakeGoogle> google_;
};

TEST_F(GodocReaderTest, QuestionTablesToRecordsWithStylesListsPicturesAndNestedTable) {
    const std::string img = google_->Base() + "/img/";
    google_->SetPicture("a.png", testsupport::PngBytes(2, 2, 100));
    google_->SetPicture("b", testsupport::GifBytes());
    google_->SetPicture("c", testsupport::WebpBytes());
    google_->SetPicture("t.txt", "plain text, not a picture");
    bj::object objects{
        {"obj.png",
         ImageObject(img + "a.png",
                     bj::object{{"height", bj::object{{"magnitude", 144}, {"unit", "PT"}}},
                                {"width", bj::object{{"magnitude", 72.5}, {"unit", "PT"}}}})},
        {"obj.gif", ImageObject(img + "b")},
        {"obj.webp", ImageObject(img + "c")},
        {"obj.text", ImageObject(img + "t.txt")},
        {"obj.missing", ImageObject(img + "none")},
        {"obj.other-http", ImageObject("http://127.0.0.2:1/img/a.png")},
        {"obj.file", ImageObject("file:///etc/passwd")},
        {"obj.drawing",
         bj::object{{"inlineObjectProperties", bj::object{{"embeddedObject", bj::object{}}}}}},
    };
    bj::object lists{
        {"kix.num", bj::object{{"listProperties",
                                bj::object{{"nestingLevels",
                                            bj::array{bj::object{{"glyphType", "DECIMAL"}},
                                                      bj::object{{"glyphType", "ALPHA"}}}}}}}},
        {"kix.bul",
         bj::object{{"listProperties",
                     bj::object{{"nestingLevels", bj::array{bj::object{{"glyphSymbol", "-"}}}}}}}},
    };
    const bj::object bold_italic{{"bold", true}, {"italic", true}};
    const bj::value nested = Table({{Cell({Para({DocRun("a\n")})}, 2, 1), TextCell("b")},
                                    {TextCell("hidden"), Cell({Para({DocRun("c\n")}, "kix.bul")})}},
                                   2);
    const bj::value question = Cell({
        Para({DocRun("Hitung 1 < 2 & \"x\"\t"), DocRun("x", bold_italic),
              DocRun("2", {{"bold", true}, {"baselineOffset", "SUBSCRIPT"}}),
              DocRun("n", {{"baselineOffset", "SUPERSCRIPT"}, {"underline", true}}), DocRun("\n")}),
        Para({Picture("obj.png"), Picture("obj.missing"), DocRun("\n")}),
        Para({DocRun("satu\n")}, "kix.num"),
        Para({DocRun("dua\n")}, "kix.num", 1),
        Para({DocRun("titik\n")}, "kix.bul"),
        nested,
    });
    const std::vector<bj::value> header = {
        TextCell(" PG "), Cell({Para({DocRun("K1", {{"bold", true}}), DocRun("-lanjut\n")})}),
        TextCell("B"), TextCell("N")};
    bj::array body{
        Para({DocRun("Petunjuk\n")}),
        Table({{TextCell("a"), TextCell("b"), TextCell("c")},
               {TextCell("a"), TextCell("b"), TextCell("c")},
               {TextCell("a"), TextCell("b"), TextCell("c")},
               {TextCell("a"), TextCell("b"), TextCell("c")},
               {TextCell("a"), TextCell("b"), TextCell("c")}},
              3),
        Table({{TextCell("TS"), TextCell("PG")},
               {TextCell("KD"), TextCell("")},
               {TextCell("KJ"), TextCell("A")},
               {TextCell("ABS"), TextCell("")}},
              2),
        Table({{TextCell("TS"), TextCell("PG")},
               {TextCell("KD"), TextCell("")},
               {TextCell("KJ"), TextCell("A")},
               {TextCell("ABS")},
               {TextCell("Soal"), TextCell("q")}},
              2),
        Template(header, question,
                 {{"A", Cell({Para({DocRun("lagi\n")}, "kix.num")})},
                  {"B", Cell({Para({Picture("obj.gif"), DocRun("\n")})})},
                  {"", TextCell("tanpa label")}}),
        Template({TextCell("ESY"), TextCell(""), TextCell("rujukan"), TextCell("")},
                 TextCell("Jelaskan."), {}),
    };
    google_->SetDocument("doc-1", Document(std::move(body), objects, lists));

    auto got = Read("doc-1");
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_TRUE(google_->AssertionErrors().empty());

    // Three pictures kept, each typed from its bytes and fetched once.
    ASSERT_EQ(got->stored.size(), 3u);
    std::map<std::string, std::string> by_ext;
    for (const auto& rel : got->stored) {
        ASSERT_EQ(rel.rfind(std::string(kFolder) + "/", 0), 0u) << rel;
        by_ext[fs::path(rel).extension().string()] = rel;
        struct stat st {};
        ASSERT_EQ(::stat((dir_ / "storage" / rel).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    ASSERT_EQ(by_ext.size(), 3u);
    EXPECT_EQ(Stored(by_ext[".png"]), testsupport::PngBytes(2, 2, 100));
    EXPECT_EQ(Stored(by_ext[".gif"]), testsupport::GifBytes());
    EXPECT_EQ(Stored(by_ext[".webp"]), testsupport::WebpBytes());
    EXPECT_EQ(google_->PictureGets("a.png"), 1);
    EXPECT_EQ(google_->PictureGets("t.txt"), 1);
    EXPECT_EQ(fs::path(by_ext[".png"]).stem().string().size(), 26u);

    ASSERT_EQ(got->souls.size(), 2u);
    const auto& s = got->souls[0];
    EXPECT_EQ(s.ts, "PG");
    EXPECT_EQ(s.kd, "K1");
    EXPECT_EQ(s.kj, "B");
    EXPECT_EQ(s.abs, "N");
    const std::string td = "<td style='border: 0.5px solid' ";
    EXPECT_EQ(s.qs,
              "Hitung 1 &lt; 2 &amp; &#34;x&#34;&emsp;<b><i>x</i></b><b><sub>2</sub></b>"
              "<u><sup>n</sup></u><br />"
              "<img src='{{.BaseURL}}/wormhole/" +
                  by_ext[".png"] +
                  "' height='144.00PT' width='72.50PT' alt='gambar'/><br />"
                  "<ul class='space-y-1'><li class='flex items-center'><div class='w-4'>1. "
                  "</div><div>satu<br /></div></li></ul>"
                  "<ul class='space-y-1'><li class='flex items-center'><div class='w-4'>2. "
                  "</div><div>dua<br /></div></li></ul>"
                  "<ul class='space-y-1'><li class='flex items-center'><div "
                  "class='w-4'>&#x2022;</div><div>titik<br /></div></li></ul>"
                  "<table><tr>" +
                  td + "rowspan='2' colspan='1'>a<br /></td>" + td +
                  "rowspan='1' colspan='1'>b<br /></td></tr><tr>" + td +
                  "rowspan='1' colspan='1'>c<br /></td></tr></table>");
    ASSERT_EQ(s.ops.size(), 3u);
    EXPECT_EQ(s.ops[0],
              (std::vector<std::string>{"A",
                                        "<ul class='space-y-1'><li class='flex items-center'><div "
                                        "class='w-4'>1. </div><div>lagi<br /></div></li></ul>"}))
        << "a list continued in the next cell starts again";
    EXPECT_EQ(s.ops[1],
              (std::vector<std::string>{"B", "<img src='{{.BaseURL}}/wormhole/" + by_ext[".gif"] +
                                                 "' height='' width='' "
                                                 "alt='gambar'/><br />"}));
    EXPECT_EQ(s.ops[2], (std::vector<std::string>{"", "tanpa label<br />"}));
    EXPECT_EQ(got->souls[1].ts, "ESY");
    EXPECT_EQ(got->souls[1].kj, "rujukan");
    EXPECT_EQ(got->souls[1].qs, "Jelaskan.<br />");
    EXPECT_TRUE(got->souls[1].ops.empty());
}

TEST_F(GodocReaderTest, DocIdIsOneEncodedSegmentAndTheTokenIsReused) {
    google_->SetDocument("a%20b%2Fc%3Fd%23e", Document({}));
    auto reader = Reader(google_->Part());
    for (int i = 0; i < 2; ++i) {
        auto got = reader->GetSoul("a b/c?d#e", (dir_ / "storage").string(), kFolder);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_TRUE(got->souls.empty());
        EXPECT_TRUE(got->stored.empty());
    }
    EXPECT_EQ(google_->DocumentPaths(),
              (std::vector<std::string>{"/v1/documents/a%20b%2Fc%3Fd%23e",
                                        "/v1/documents/a%20b%2Fc%3Fd%23e"}));
    EXPECT_EQ(google_->TokenCalls(), 1);
    EXPECT_TRUE(google_->AssertionErrors().empty());
}

TEST_F(GodocReaderTest, RefusedReadsNameTheCauseNotTheKey) {
    const std::string prefix = "unable to retrieve data from document, ";
    struct Case {
        std::string name;
        config::Config::GooglePart part;
        std::string doc, want;
    };
    auto part = google_->Part();
    auto other_account = part;
    other_account.CredentialJson =
        google_->WriteKeyFile("other.json", google_->KeyJson("someone@else.test"));
    auto no_token_server = part;
    no_token_server.TokenURL = google_->Base() + "/no-token-here";
    google_->SetDocument("broken", "{\"body\":");
    std::vector<Case> cases = {
        {"unknown document", part, "nope", "status 404: Requested entity was not found."},
        {"refused assertion", other_account, "nope", "invalid_grant"},
        {"token address answers 404", no_token_server, "nope", "status 404"},
        {"unreadable document", part, "broken", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = Reader(c.part);
        auto got = reader->GetSoul(c.doc, (dir_ / "storage").string(), kFolder);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message.rfind(prefix, 0), 0u) << got.error().message;
        EXPECT_NE(got.error().message.find(c.want), std::string::npos) << got.error().message;
        EXPECT_EQ(got.error().message.find("PRIVATE KEY"), std::string::npos);
    }
}

TEST_F(GodocReaderTest, KeyFilesThatCannotSignAreRefusedAtStart) {
    auto key = bj::parse(google_->KeyJson(testsupport::FakeGoogle::kEmail)).as_object();
    auto without = [&](const char* field) {
        auto k = key;
        k.erase(field);
        return bj::serialize(k);
    };
    auto with_key = [&](const std::string& pem) {
        auto k = key;
        k["private_key"] = pem;
        return bj::serialize(k);
    };
    struct Case {
        std::string name, file, want;
    };
    std::vector<Case> cases = {
        {"missing file", (dir_ / "none.json").string(), "open "},
        {"not JSON", google_->WriteKeyFile("a.json", "private_key=x"), "not JSON"},
        {"no e-mail", google_->WriteKeyFile("b.json", without("client_email")), "client_email"},
        {"no key", google_->WriteKeyFile("c.json", without("private_key")), "private_key"},
        {"broken key",
         google_->WriteKeyFile("d.json", with_key("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END "
                                                  "PRIVATE KEY-----\n")),
         "private_key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config::Config cfg;
        cfg.Google = google_->Part();
        cfg.Google.CredentialJson = c.file;
        auto made = helper::NewGodocProcessing(cfg);
        ASSERT_FALSE(made.has_value());
        EXPECT_NE(made.error().message.find(c.want), std::string::npos) << made.error().message;
    }

    // Inactive: no key is read, and every read is refused.
    config::Config off;
    off.Google.CredentialJson = (dir_ / "none.json").string();
    auto made = helper::NewGodocProcessing(off);
    ASSERT_TRUE(made.has_value());
    auto got = (*made)->GetSoul("doc", (dir_ / "storage").string(), kFolder);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "google insert not activated");
    EXPECT_TRUE(google_->DocumentPaths().empty());
}

}  // namespace
