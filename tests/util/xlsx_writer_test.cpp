/*
 * Tests the xlsx writer from both ends: a workbook is built, closed to get its path, then checked
 * as cell values and as raw XML pulled from the zip archive. The raw look is for what cell values
 * don't show, such as merges, sizes, styles and the active tab. The writer has to outlive these
 * checks, because resetting it removes the file. A second test covers how sheet names are cleaned,
 * cut and numbered.
 */
#include "internal/util/xlsx_writer.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>

#include "internal/util/xlsx_reader.hpp"

namespace {

namespace fs = std::filesystem;
using util::xlsx::Style;

// The text of one part of the archive.
std::string Part(const std::string& path, const char* name) {
    // Every failure yields an empty or shortened string instead of an error, so a missing part
    // shows up as a failed find in the caller.
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (z == nullptr) {
        return "";
    }
    std::string out;
    if (zip_file_t* f = zip_fopen(z, name, 0)) {
        char buf[4096];
        zip_int64_t n;
        // zip_fread gives 0 at the end and -1 on error; both end the loop.
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        }
        zip_fclose(f);
    }
    zip_close(z);
    return out;
}

TEST(XlsxWriter, CellsMergesStylesAndSheetsReadBack) {
    auto w = util::xlsx::Writer::Create("hasil.xlsx");
    ASSERT_TRUE(w.has_value()) << w.error().message;
    auto& book = **w;
    auto first = book.AddSheet("Ringkasan");
    auto second = book.AddSheet("Nilai [kelas]: 10/A");
    ASSERT_TRUE(first.has_value() && second.has_value());
    const Style head{.bold = true,
                     .border = true,
                     .fill = 0xC6EFCE,
                     .wrap = true,
                     .align = Style::Align::kCenter,
                     .middle = true};
    // Zero-based first row, first column, last row, last column: 0, 0, 1, 2 becomes A1:C2 in the
    // sheet's XML.
    ASSERT_TRUE(book.Merge(*second, 0, 0, 1, 2, "Daftar\nNilai", head).has_value());
    ASSERT_TRUE(book.Text(*second, 2, 0, "Ani & <Budi>").has_value());
    ASSERT_TRUE(book.Number(*second, 2, 1, 87.5).has_value());
    ASSERT_TRUE(book.Text(*second, 2, 2, "soal", Style{.rotation = 90}).has_value());
    ASSERT_TRUE(book.ColumnWidth(*second, 0, 0, 30).has_value());
    ASSERT_TRUE(book.RowHeight(*second, 2, 40).has_value());
    ASSERT_TRUE(book.Activate(*second).has_value());
    // Only sheets 0 and 1 were added. The refused call must leave the book usable, since Close is
    // expected to succeed next.
    EXPECT_FALSE(book.Text(7, 0, 0, "x").has_value()) << "no such sheet";
    auto path = book.Close();
    ASSERT_TRUE(path.has_value()) << path.error().message;
    EXPECT_EQ(fs::status(*path).permissions() & fs::perms::others_read, fs::perms::none);

    auto wb = util::xlsx::Workbook::Open(*path);
    ASSERT_TRUE(wb.has_value()) << wb.error().message;
    // Each forbidden character becomes its own underscore, so "]:" turns into two.
    auto rows = wb->SheetRows("Nilai _kelas__ 10_A");
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    ASSERT_GE(rows->size(), 3u);
    EXPECT_EQ((*rows)[0][0], "Daftar\nNilai");
    EXPECT_EQ((*rows)[2][0], "Ani & <Budi>");
    EXPECT_EQ((*rows)[2][1], "87.5");
    EXPECT_EQ((*rows)[2][2], "soal");
    (void)wb->Close();

    // Part names count from 1, so the second sheet is sheet2.xml, while activeTab below counts
    // from 0 and is 1 for the same sheet.
    const std::string sheet = Part(*path, "xl/worksheets/sheet2.xml");
    EXPECT_NE(sheet.find(R"(<mergeCell ref="A1:C2"/>)"), std::string::npos) << sheet;
    // The stored width includes cell padding: with 7-pixel digits and 5 pixels of padding, (30 * 7
    // + 5) / 7, cut down to a 256th, is 30.7109375.
    EXPECT_NE(sheet.find(R"(width="30.7109375")"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(R"(ht="40")"), std::string::npos) << sheet;
    const std::string styles = Part(*path, "xl/styles.xml");
    EXPECT_NE(styles.find(R"(patternType="solid")"), std::string::npos);
    // The fill 0xC6EFCE is stored as ARGB, with FF for opaque in front.
    EXPECT_NE(styles.find(R"(rgb="FFC6EFCE")"), std::string::npos);
    EXPECT_NE(styles.find(R"(textRotation="90")"), std::string::npos);
    EXPECT_NE(styles.find(R"(wrapText="1")"), std::string::npos);
    EXPECT_NE(styles.find(R"(<left style="thin">)"), std::string::npos) << styles;
    const std::string workbook = Part(*path, "xl/workbook.xml");
    EXPECT_NE(workbook.find(R"(activeTab="1")"), std::string::npos) << workbook;

    // The file goes with the writer.
    w->reset();
    EXPECT_FALSE(fs::exists(*path));
}

TEST(XlsxWriter, SheetNames) {
    struct Case {
        const char* in;
        const char* want;
    };
    for (const Case& c : std::vector<Case>{
             {"Nilai", "Nilai"},
             {"a[b]c:d*e?f/g\\h", "a_b_c_d_e_f_g_h"},
             {"", "Sheet"},
             {"'kutip'", "_kutip_"},
             {"1234567890123456789012345678901234567890", "1234567890123456789012345678901"},

         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(util::xlsx::SheetName(c.in), c.want);
    }
    // Thirty-one characters, not bytes: a letter of two bytes is not cut.
    std::string e_acute = "\xC3\xA9", many, want = "Nilai ";
    for (int i = 0; i < 30; ++i) {
        many += e_acute;
        // "Nilai " takes 6 of the 31 characters, which leaves room for 25 of the 30 letters.
        if (i < 25) {
            want += e_acute;
        }
    }
    EXPECT_EQ(util::xlsx::SheetName("Nilai " + many), want);
    auto w = util::xlsx::Writer::Create();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE((*w)->AddSheet("Nilai").has_value());
    ASSERT_TRUE((*w)->AddSheet("Nilai").has_value()) << "a repeated name gets a number";
    auto path = (*w)->Close();
    ASSERT_TRUE(path.has_value());
    // The raw string needs its x delimiter because the text itself holds )" after the 2, which
    // would end a plain one.
    EXPECT_NE(Part(*path, "xl/workbook.xml").find(R"x(name="Nilai (2)")x"), std::string::npos);
}

}  // namespace
