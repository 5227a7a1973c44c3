/*
 * Runs the storage helper against a throwaway storage root and checks asset addresses, image
 * uploads, and full and bank backups. The fixture points both the configuration and TMPDIR at its
 * own folders before it creates the helper, so tests can look for leftovers in either place.
 * Backup tests seed files, call the helper, then reopen the resulting zip through libzip and
 * through its raw bytes to compare names, order, contents and header fields. Log lines are caught
 * in one global list, which the fixture empties before each test.
 */
#include "internal/helper/storage_helper.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "internal/util/cipher.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/strings.hpp"
#include "tests/support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;

// One archive member, put together from two sources: libzip supplies the name, content and method,
// the raw archive bytes the rest. The method starts at -1 so that an unset one cannot pass for a
// real value.
struct Entry {
    std::string name;
    std::string content;
    int method = -1;
    // From the central directory record itself.
    unsigned dos_time = 0;
    unsigned dos_date = 0;
    unsigned external_attributes = 0;
    unsigned extra_length = 0;
};

// Reads a little-endian number, so bytes 21 00 give 0x21. The casts matter because plain char may
// be signed, and a byte of 0x80 or more would otherwise spread its sign into the upper bits. The
// caller must keep at + 1 inside the string.
unsigned Le16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
unsigned Le32(const std::string& b, std::size_t at) {
    return Le16(b, at) | (Le16(b, at + 2) << 16);
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison in the calling test.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream is a temporary that closes at the end of its statement, so the content is on disk
// before the helper under test looks for it.
void WriteFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Unpacks an archive with libzip and reads each central directory record.
std::vector<Entry> Unpack(const fs::path& archive) {
    std::vector<Entry> out;
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    // ASSERT macros need a function returning void, so the failure is recorded here and the empty
    // list returned by hand below.
    EXPECT_NE(za, nullptr) << archive << " error " << err;
    if (za == nullptr) {
        return out;
    }
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        Entry e;
        e.name = st.name;
        e.method = st.comp_method;
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        // The size is the uncompressed one, so a single read fills the buffer. Empty members skip
        // the read and keep an empty string.
        std::string buf(st.size, '\0');
        if (st.size > 0) {
            zip_fread(f, buf.data(), st.size);
        }
        zip_fclose(f);
        e.content = buf;
        out.push_back(e);
    }
    zip_close(za);
    std::string raw = ReadFile(archive);
    std::size_t k = 0;
    // Each central directory record starts with these four bytes; time, date, extra length and
    // attributes sit 12, 14, 30 and 38 bytes after that start. The k-th match is paired with
    // libzip's k-th entry, which holds as long as the same four bytes do not turn up by chance in
    // the compressed data.
    for (std::size_t at = raw.find("PK\x01\x02"); at != std::string::npos && k < out.size();
         at = raw.find("PK\x01\x02", at + 4), ++k) {
        out[k].dos_time = Le16(raw, at + 12);
        out[k].dos_date = Le16(raw, at + 14);
        out[k].extra_length = Le16(raw, at + 30);
        out[k].external_attributes = Le32(raw, at + 38);
    }
    return out;
}

// Keeps the archive's order, so comparing the result with a list checks the order of the entries
// as well as their presence.
std::vector<std::string> Names(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.name);
    }
    return out;
}

std::string Png(int w, int h) { return testsupport::PngBytes(w, h, 0x7F); }

// Encodes one flat colour, three bytes a pixel, so 4 by 4 takes 48 bytes. The encoder hands its
// output over in pieces, and the callback appends each to the string passed through ctx.
std::string Jpeg(int w, int h) {
    std::string out;
    std::vector<unsigned char> px(static_cast<std::size_t>(w * h * 3), 0x40);
    stbi_write_jpg_to_func(
        [](void* ctx, void* d, int n) {
            static_cast<std::string*>(ctx)->append(static_cast<char*>(d),
                                                   static_cast<std::size_t>(n));
        },
        &out, w, h, 3, px.data(), 90);
    return out;
}

// Eight bytes plus the terminator; compare with an explicit length of 8.
const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// The sink receives only the line and no context, hence a global. Each line is copied, because the
// view need not outlive the call.
std::vector<std::string> g_log;
void Capture(std::string_view line) { g_log.emplace_back(line); }

// A storage root /<tmp>/.../storage and a private TMPDIR, both the test's own.
class StorageHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() /
                ("storage-helper-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base_);
        root_ = base_ / "app" / "storage";
        tmp_ = base_ / "tmp";
        fs::create_directories(root_);
        fs::create_directories(tmp_);
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // The flag separates an unset variable from an empty one, so that TearDown can restore
        // either state.
        const char* old = std::getenv("TMPDIR");
        had_tmpdir_ = old != nullptr;
        old_tmpdir_ = old ? old : "";
        ::setenv("TMPDIR", tmp_.c_str(), 1);
        cfg_.Server.ServerAssetURL = "http://cbt.test:8080";
        cfg_.Storage.Path = root_.string();
        helper_ = helper::NewStorage(cfg_);
        g_log.clear();
        hai::SetSinkForTest(Capture);
    }
    // GoogleTest runs this even after a failed ASSERT, so the sink and TMPDIR do not leak into the
    // next test.
    void TearDown() override {
        hai::SetSinkForTest(nullptr);
        if (had_tmpdir_) {
            ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        fs::remove_all(base_);
    }

    // The path becomes part of the content: readme.txt holds isi:readme.txt. An archive entry
    // carrying another file's bytes is therefore noticed.
    void Put(const std::string& rel, const std::string& content = "isi") {
        WriteFile(root_ / rel, content + ":" + rel);
    }

    fs::path base_, root_, tmp_;
    bool had_tmpdir_ = false;
    std::string old_tmpdir_;
    config::Config cfg_;
    std::unique_ptr<domain::StorageHelper> helper_;
};

TEST_F(StorageHelperTest, AssetAddresses) {
    EXPECT_EQ(helper_->GetAssetURL("zux-setting/a.png"),
              "http://cbt.test:8080/wormhole/zux-setting/a.png");
    EXPECT_EQ(helper_->GetAssetURL(""), "http://cbt.test:8080/wormhole/");
    EXPECT_EQ(helper_->ReverseAssetPath("http://cbt.test:8080/wormhole/zux-setting/a.png"),
              "zux-setting/a.png");
    // Every occurrence of the address prefix is cut, not just one at the start, so whole HTML
    // fragments can be converted.
    EXPECT_EQ(helper_->ReverseAssetPath("<img src=\"http://cbt.test:8080/wormhole/a.png\">"
                                        "<img src=\"http://cbt.test:8080/wormhole/b.png\">"),
              "<img src=\"a.png\"><img src=\"b.png\">");
    // The host is part of the prefix, so an address on another server stays as it is even though
    // it contains /wormhole/.
    EXPECT_EQ(helper_->ReverseAssetPath("http://lain/wormhole/a.png"),
              "http://lain/wormhole/a.png");

    // Without a server address the prefix shrinks to /wormhole/, and that is then removed in the
    // middle of a text too.
    config::Config bare = cfg_;
    bare.Server.ServerAssetURL = "";
    auto h = helper::NewStorage(bare);
    EXPECT_EQ(h->GetAssetURL("a.png"), "/wormhole/a.png");
    EXPECT_EQ(h->ReverseAssetPath("x /wormhole/a.png"), "x a.png");
}

TEST_F(StorageHelperTest, StoreBase64ImageCases) {
    const std::string png = util::Base64Encode(Png(3, 2));
    const std::string jpeg = util::Base64Encode(Jpeg(4, 4));
    const std::string gif = util::Base64Encode("GIF89a....");
    struct Case {
        const char* name;
        std::string target;
        std::string data;
        std::string want;  // the extension stored, or the error text
        bool ok;
    };
    // The broken gif pins the order of the checks: it fails on the star at index 4 of R0lG*, not
    // on its unsupported type, so decoding comes before the type check. The type is matched
    // exactly, which rules out jpg and upper case.
    std::vector<Case> cases = {
        {"png", "zux-setting", "data:image/png;base64," + png, "png", true},
        {"jpeg is stored as png data", "zux-photo-student", "data:image/jpeg;base64," + jpeg,
         "jpeg", true},
        {"folder path cleaned", "directory-media-X//sub/", "data:image/png;base64," + png, "png",
         true},
        {"gif", "zux-setting", "data:image/gif;base64," + gif,
         "invalid image, extension not support", false},
        {"jpg", "zux-setting", "data:image/jpg;base64," + jpeg,
         "invalid image, extension not support", false},
        {"upper case type", "zux-setting", "data:IMAGE/PNG;base64," + png,
         "invalid image, extension not support", false},
        {"no marker", "zux-setting", "data:image/png," + png,
         "invalid image, base64 invalid cannot read the stream", false},
        {"broken base64 before the type", "zux-setting", "data:image/gif;base64,R0lG*",
         "illegal base64 data at input byte 4", false},
        {"png type holding jpeg", "zux-setting", "data:image/png;base64," + jpeg,
         "png: invalid format: not a PNG file", false},
        {"outside the root", "../../elsewhere", "data:image/png;base64," + png,
         "invalid target folder: outside the storage", false},
    };
    // A version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
    const std::regex name(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.(png|jpeg)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = helper_->StoreBase64Image(c.target, c.data);
        if (!c.ok) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().What(), c.want);
            continue;
        }
        ASSERT_TRUE(got.has_value()) << got.error().What();
        fs::path rel(*got);
        // The returned path uses the cleaned folder, so directory-media-X//sub/ comes back as
        // directory-media-X/sub.
        EXPECT_EQ(rel.parent_path().string(), util::PathClean(c.target));
        EXPECT_TRUE(std::regex_match(rel.filename().string(), name)) << *got;
        EXPECT_EQ(rel.extension().string(), "." + c.want);
        std::string stored = ReadFile(root_ / rel);
        // Holds for the jpeg case as well: the file keeps its .jpeg extension, but its bytes are
        // PNG.
        EXPECT_EQ(stored.substr(0, 8), std::string(kPngSignature, 8));
    }
    // The root is two levels below base_, so ../../elsewhere would have landed exactly here.
    EXPECT_FALSE(fs::exists(base_ / "elsewhere"));
}

// Of the fourteen files seeded, seven belong in the archive. Names ending in .gz are left out,
// while a.gz.png and notes.GZ stay, so only a lower case ending counts. Folders are skipped when
// their name merely contains student-answers or excel-output, at the top or deeper down.
TEST_F(StorageHelperTest, FullBackupHoldsOnlyStoredFilesInWalkOrder) {
    Put("zux-setting/b.png");
    Put("shortcut-icons/a.png");
    Put("directory-media-X/sub/c.png");
    Put("directory-media-X/sub-file.txt");
    Put("a.gz.png");
    Put("notes.GZ");
    Put("readme.txt");
    Put("x.tar.gz");
    Put("zux-templates/t.docx.gz");
    Put("student-answers/s.png");
    Put("zux-setting/student-answers-old/s.png");
    Put("old-excel-output-2/e.txt");
    Put("excel-output/r.xlsx");
    Put("zux-backup/old.zux.zip");

    auto got = helper_->StoreBackup("zux-backup", "ENCRYPTED==");
    ASSERT_TRUE(got.has_value()) << got.error().What();
    EXPECT_TRUE(std::regex_match(
        *got, std::regex("zux-backup/data-master-[0-9A-HJKMNP-TV-Z]{26}\\.zux\\.zip")))
        << *got;
    // Dropping the four characters of .zip gives the data file, which remains beside the archive
    // with the same content as its backup.zux entry.
    std::string data_rel = got->substr(0, got->size() - 4);
    EXPECT_EQ(ReadFile(root_ / data_rel), "ENCRYPTED==");

    auto entries = Unpack(root_ / *got);
    // Names are sorted folder by folder: sub comes before sub-file.txt, so sub/c.png is listed
    // first. Sorting whole paths would reverse the two, because a hyphen orders before a slash.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{
                                  "backup.zux",
                                  "/storage/a.gz.png",
                                  "/storage/directory-media-X/sub/c.png",
                                  "/storage/directory-media-X/sub-file.txt",
                                  "/storage/notes.GZ",
                                  "/storage/readme.txt",
                                  "/storage/shortcut-icons/a.png",
                                  "/storage/zux-setting/b.png",
                              }));
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
        EXPECT_EQ(e.dos_time, 0u);
        // The date packs the years since 1980 from bit 9, the month from bit 5 and the day below:
        // 0, 1 and 1 make 0x20 + 1.
        EXPECT_EQ(e.dos_date, 0x21u);  // 1980-01-01, the start of the DOS clock
        EXPECT_EQ(e.external_attributes, 0u);
        EXPECT_EQ(e.extra_length, 0u);
        if (e.name == "backup.zux") {
            EXPECT_EQ(e.content, "ENCRYPTED==");
        } else {
            EXPECT_EQ(e.content, "isi:" + e.name.substr(std::string("/storage/").size()));
        }
    }
    // The archive was built in a private folder that is gone again.
    EXPECT_TRUE(fs::is_empty(tmp_));
}

// The storage is empty only as far as a backup is concerned, since both seeded files lie in
// skipped folders. The second run also shows that the first archive is not packed again and that a
// trailing slash on the root leaves the entry names unchanged.
TEST_F(StorageHelperTest, FullBackupOfAnEmptyStorageAndOfARootWithTrailingSlash) {
    Put("zux-backup/older.zux");
    Put("excel-output/r.xlsx");
    auto first = helper_->StoreBackup("zux-backup", "D1");
    ASSERT_TRUE(first.has_value()) << first.error().What();
    EXPECT_EQ(Names(Unpack(root_ / *first)), std::vector<std::string>{"backup.zux"});

    Put("shortcut-icons/a.png");
    config::Config slash = cfg_;
    slash.Storage.Path = root_.string() + "/";
    auto second = helper::NewStorage(slash)->StoreBackup("zux-backup", "D2");
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(Names(Unpack(root_ / *second)),
              (std::vector<std::string>{"backup.zux", "/storage/shortcut-icons/a.png"}));
}

TEST_F(StorageHelperTest, FailureIsLoggedWithItsStepAndLeavesNoTemporaryArchive) {
    // With a plain file in this place, the folder zux-backup/inner cannot be created, which forces
    // the failure.
    Put("zux-backup");  // a file where the folder should be
    auto got = helper_->StoreBackup("zux-backup/inner", "D");
    ASSERT_FALSE(got.has_value());
    ASSERT_FALSE(g_log.empty());
    EXPECT_NE(g_log.back().find("\"level\":\"ERROR\""), std::string::npos) << g_log.back();
    EXPECT_NE(g_log.back().find("\"ID\":\"1732917247\""), std::string::npos) << g_log.back();
    EXPECT_EQ(g_log.back().find("TraceID"), std::string::npos) << g_log.back();
    // The private temporary folder has to be gone after a failed backup too, not just after a
    // successful one.
    EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(StorageHelperTest, WrittenFilesGetTheUsualModeAndDataFileFailuresTheirStep) {
    // The archive, built in a private folder, still ends up with the mode of
    // any other file the helper writes (0666 before the process's mask).
    auto got = helper_->StoreBackup("zux-backup", "D");
    ASSERT_TRUE(got.has_value()) << got.error().What();
    auto data_mode = fs::status(root_ / got->substr(0, got->size() - 4)).permissions();
    // Comparing with the data file, not with a fixed mode, keeps the test independent of the umask
    // it runs under.
    EXPECT_EQ(fs::status(root_ / *got).permissions(), data_mode);

    // A bank code too long for a file name: the folder is made, the data file
    // is not, and the bank writer logs that step's own code.
    g_log.clear();
    auto bank = helper_->StoreBanksoalBackup("zux-backup", std::string(300, 'K'), "D", {});
    ASSERT_FALSE(bank.has_value());
    ASSERT_FALSE(g_log.empty());
    EXPECT_NE(g_log.back().find("\"level\":\"ERROR\""), std::string::npos) << g_log.back();
    EXPECT_NE(g_log.back().find("\"ID\":\"1732916883\""), std::string::npos) << g_log.back();
}

// Only listed folders are packed, and their entries carry no /storage prefix. The .gz and
// student-answers exclusions apply inside them as well. A folder that does not exist is passed
// over without failing the backup, and ../app, which leads out of the root to its parent, adds
// nothing.
TEST_F(StorageHelperTest, BankBackupTakesListedFoldersOnce) {
    Put("directory-media-A/a.png");
    Put("directory-media-A/sub/b.png");
    Put("directory-media-A/b.tar.gz");
    Put("directory-media-A/student-answers/x.png");
    Put("directory-media-B/c.png");
    Put("zux-setting/not-listed.png");
    Put("secret.txt");

    auto got = helper_->StoreBanksoalBackup(
        "zux-backup", "MTK/../../X1", "BANKDATA",
        {"directory-media-A", "directory-media-A", "directory-media-missing", "../app"});
    ASSERT_TRUE(got.has_value()) << got.error().What();
    // Slashes in the bank code turn into underscores while the dots stay, so MTK/../../X1 becomes
    // MTK_.._.._X1, a single file name inside zux-backup.
    EXPECT_TRUE(std::regex_match(
        *got,
        std::regex("zux-backup/MTK_\\.\\._\\.\\._X1-banksoal-[0-9A-HJKMNP-TV-Z]{26}\\.zux\\.zip")))
        << *got;
    auto entries = Unpack(root_ / *got);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"backup.zux", "/directory-media-A/a.png",
                                                        "/directory-media-A/sub/b.png"}));
    EXPECT_EQ(entries[0].content, "BANKDATA");
    EXPECT_EQ(entries[2].content, "isi:directory-media-A/sub/b.png");
    for (const auto& e : entries) {
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
    }
    // The archive listing alone would not tell whether the repeated folder was walked twice, so
    // the scan lines in the log are counted; each match adds one.
    int scans = 0;
    for (const auto& l : g_log) {
        scans += l.find("Directory scan backup: directory-media-A") != std::string::npos;
    }
    EXPECT_EQ(scans, 1);
    EXPECT_TRUE(fs::is_empty(tmp_));
}

}  // namespace
