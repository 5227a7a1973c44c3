// The web-page reader over exported pages the tests write.

#include "internal/helper/html_processing.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/zip_fixtures.hpp"

namespace {

namespace fs = std::filesystem;

// Each test works in its own temporary folder, named from the process id and the test's name, so
// test processes running side by side do not overwrite each other's upload or storage.
class HtmlReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("html-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process id may have left, since stray files
        // would upset the count of stored images.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "storage");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Zips the given entries, then runs the reader on that archive. The last argument, dm-X, turns
    // up both as a folder below storage and as the first part of the stored paths.
    domain::Result<domain::SoulRead> Read(const testsupport::ZipEntries& entries) {
        const std::string path = (dir_ / "upload.zip").string();
        testsupport::WriteZip(path, entries);
        return helper::NewHtmlProcessing()->GetSoul(path, (dir_ / "storage").string(), "dm-X");
    }

    fs::path dir_;
};

// Three outermost tables, of which the last never closes and yields no record. The question cell
// holds a nested table that must stay content, and %30 is an encoded 0, so image%30%301.png has to
// find image001.png.
const std::string kPage = R"(<html><head><style>td { border: 1px }</style></head><body>
<p>Petunjuk</p>
<table border=1>
 <tr><td>TS</td><td>PG</td></tr>
 <tr><td>KD</td><td>K1</td></tr>
 <tr><td>KJ</td><td>B &amp; C</td></tr>
 <tr><td>ABS</td><td>N</td></tr>
 <tr><td>Soal</td><td><b>bold</b> <i>it</i><img src="soal_files/image%30%301.png" style="w:1">
   <table><tr><td style="x">n</td></tr></table>1 &lt; 2</td></tr>
 <tr><td><b>A</b>.</td><td>satu</td></tr>
 <tr><td>B.</td><td><span style="color:red">dua</span></td></tr>
 <tr><td></td><td>tanpa label</td></tr>
 <tr><td>D</td><td><img src="missing.png"></td></tr>
</table>
<table><tr><td>TS</td><td>ESY</td></tr><tr><td>KD</td><td>K2</td></tr></table>
<table><tr><td>TS</td><td>unclosed</td></tr>
</body></html>)";

TEST_F(HtmlReaderTest, OutermostTablesToRecordsWithRewrittenContent) {
    auto got = Read({{"soal.htm", kPage},
                     {"soal_files/image001.png", "PNG"},
                     {"root.png", "ROOT"},
                     {"__MACOSX/soal.htm", "<table></table>"}});
    ASSERT_TRUE(got.has_value()) << got.error().message;
    ASSERT_EQ(got->stored.size(), 1u);
    const std::string rel = got->stored[0];
    EXPECT_EQ(rel.rfind("dm-X/", 0), 0u);
    // Two images reach the folder although stored lists just one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "storage" / "dm-X"), {}), 2);

    ASSERT_EQ(got->souls.size(), 2u);
    const auto& s = got->souls[0];
    EXPECT_EQ(s.ts, "PG");
    EXPECT_EQ(s.kd, "K1");
    EXPECT_EQ(s.kj, "B &amp; C");
    EXPECT_EQ(s.abs, "N");
    // The kj cell above keeps &amp; as written, while here &lt; comes out as a plain sign. The
    // space between the bold and italic parts goes too, and td styles are emptied while the image
    // keeps its own.
    EXPECT_EQ(s.qs, "<b>bold</b><i>it</i><img src=\"{{.BaseURL}}/wormhole/" + rel +
                        "\" style=\"w:1\"><table class=\"w-full\"><tr><td style=\"\" "
                        "class=\"border border-gray-400\">n</td></tr></table>1 < 2");
    using Op = std::vector<std::string>;
    ASSERT_EQ(s.ops.size(), 4u);
    EXPECT_EQ(s.ops[0], (Op{"A.", "satu"}));
    EXPECT_EQ(s.ops[1], (Op{"B.", "<span style=\"\">dua</span>"}));
    EXPECT_EQ(s.ops[2], (Op{"", "tanpa label"}));
    // An image the archive lacks keeps its tag, but its address stops at the base with no file
    // behind it.
    EXPECT_EQ(s.ops[3], (Op{"D", "<img src=\"{{.BaseURL}}/wormhole\">"}));
    EXPECT_EQ(got->souls[1].ts, "ESY");
    EXPECT_EQ(got->souls[1].kd, "K2");
    EXPECT_EQ(got->souls[1].qs, "");
}

TEST_F(HtmlReaderTest, NoPageOutsideHiddenFolders) {
    // The only pages sit under __MACOSX or carry the ~$ prefix of Office lock files, so the reader
    // must report that it found none.
    auto got = Read({{"__MACOSX/soal.html", kPage}, {"~$soal.htm", kPage}, {"a.png", "x"}});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "file .html atau .htm tidak ditemukan pada file yang diupload");
}

TEST_F(HtmlReaderTest, BytesThatAreNotUtf8LeaveTheContent) {
    std::string page =
        "<table><tr><td>TS</td><td>PG\xE9</td></tr><tr><td>KD</td><td></td></tr><tr><td>KJ</td>"
        "<td>A</td></tr><tr><td>ABS</td><td></td></tr><tr><td>Q</td><td>caf\xE9</td></tr>"
        "<tr><td>A</td><td>x\xFFy</td></tr></table>";
    auto got = Read({{"p.html", page}});
    ASSERT_TRUE(got.has_value()) << got.error().message;
    ASSERT_EQ(got->souls.size(), 1u);
    // The lone byte E9 is not valid UTF-8. It survives in ts but is dropped from the question and
    // the options.
    EXPECT_EQ(got->souls[0].ts, "PG\xE9");
    EXPECT_EQ(got->souls[0].qs, "caf");
    EXPECT_EQ(got->souls[0].ops[0][1], "xy");
}

}  // namespace
