#include "internal/util/xlsx_reader.hpp"

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using util::xlsx::Rows;
using util::xlsx::Workbook;
using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

class XlsxReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "xlsx_reader_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    std::string WriteZip(const std::string& name, const Entries& entries) const {
        std::string path = PathOf(name);
        int err = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        EXPECT_NE(z, nullptr);
        for (const auto& [entry, data] : entries) {
            zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
            EXPECT_GE(zip_file_add(z, entry.c_str(), src, ZIP_FL_OVERWRITE), 0);
        }
        EXPECT_EQ(zip_close(z), 0);
        return path;
    }

    fs::path dir_;
};

std::string WorkbookXml(const std::vector<std::pair<std::string, std::string>>& sheets) {
    std::string x =
        std::string("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"><sheets>";
    int n = 1;
    for (const auto& [name, rid] : sheets) {
        x += "<sheet name=\"" + name + "\" sheetId=\"" + std::to_string(n++) + "\" r:id=\"" + rid +
             "\"/>";
    }
    return x + "</sheets></workbook>";
}

std::string RelsXml(const std::vector<std::pair<std::string, std::string>>& rels) {
    std::string x =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, target] : rels) {
        std::string type =
            target.find("strings") != std::string::npos ? "sharedStrings" : "worksheet";
        x += "<Relationship Id=\"" + id + "\" Type=\"" + kRelNs + "/" + type + "\" Target=\"" +
             target + "\"/>";
    }
    return x + "</Relationships>";
}

std::string SheetXml(const std::string& rows) {
    return std::string("<worksheet xmlns=\"") + kMainNs + "\"><sheetData>" + rows +
           "</sheetData></worksheet>";
}

TEST_F(XlsxReaderTest, ReadsWorkbookWrittenByLibxlsxwriter) {
    std::string path = PathOf("written.xlsx");
    lxw_workbook* wb = workbook_new(path.c_str());
    ASSERT_NE(wb, nullptr);
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_worksheet* first = workbook_add_worksheet(wb, "Data");
    worksheet_write_string(first, 0, 0, "first", nullptr);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    worksheet_write_string(ws, 0, 0, "Nama", nullptr);
    worksheet_write_string(ws, 0, 1, "Email", nullptr);
    worksheet_write_string(ws, 0, 2, "Password", nullptr);
    worksheet_write_string(ws, 1, 0, "Budi", nullptr);
    worksheet_write_string(ws, 1, 1, " ", nullptr);
    worksheet_write_number(ws, 1, 2, 12, nullptr);
    worksheet_write_string(ws, 2, 0, "Ani", nullptr);
    worksheet_write_number(ws, 2, 2, 3.5, nullptr);  // B3 is the gap
    worksheet_write_string(ws, 3, 0, "short", nullptr);
    worksheet_write_blank(ws, 3, 4, bold);  // a styled cell without a value
    // Row 5 stays empty.
    worksheet_write_boolean(ws, 5, 0, 1, nullptr);
    worksheet_write_boolean(ws, 5, 1, 0, nullptr);
    worksheet_write_blank(ws, 8, 0, bold);  // trailing rows without values
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    auto book = Workbook::Open(path);
    ASSERT_TRUE(book.has_value()) << book.error().What();
    auto rows = book->SheetRows("Sheet1");
    ASSERT_TRUE(rows.has_value()) << rows.error().What();
    const Rows want = {
        {"Nama", "Email", "Password"},
        {"Budi", " ", "12"},
        {"Ani", "", "3.5"},
        {"short"},
        {},
        {"TRUE", "FALSE"},
    };
    EXPECT_EQ(*rows, want);
    auto firsts = book->FirstSheetRows();
    ASSERT_TRUE(firsts.has_value()) << firsts.error().What();
    EXPECT_EQ(*firsts, Rows{{"first"}});

    EXPECT_TRUE(book->Close().has_value());
    EXPECT_FALSE(book->SheetRows("Sheet1").has_value());
}

TEST_F(XlsxReaderTest, ReadsInlineAndRichStringsFromAnyPartName) {
    const std::string strings =
        std::string("<sst xmlns=\"") + kMainNs +
        "\"><si><t>plain</t></si>"
        "<si><r><rPr><b/></rPr><t>Rich</t></r><r><t xml:space=\"preserve\"> text</t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>reading</t></rPh></si></sst>";
    const std::string main_sheet = SheetXml(
        "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>inline</t></is></c>"
        "<c r=\"C2\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"4\"><c t=\"s\"><v>0</v></c><c t=\"str\"><f>A4</f><v>calc</v></c>"
        "<c t=\"e\"><v>#N/A</v></c><c r=\"F4\"><v>-0.25</v></c></row>");
    const std::string other_sheet =
        std::string("<x:worksheet xmlns:x=\"") + kMainNs +
        "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:r><x:t>pre"
        "</x:t></x:r><x:r><x:t>fixed</x:t></x:r></x:is></x:c></x:row></x:sheetData>"
        "</x:worksheet>";
    std::string path = WriteZip(
        "hand.xlsx",
        {
            {"xl/workbook.xml", WorkbookXml({{"Other", "rId5"}, {"Sheet1", "rId2"}})},
            {"xl/_rels/workbook.xml.rels", RelsXml({{"rId2", "/xl/worksheets/main.xml"},
                                                    {"rId5", "./sheets/../worksheets/other.xml"},
                                                    {"rId9", "strings.xml"}})},
            {"xl/strings.xml", strings},
            {"xl/worksheets/main.xml", main_sheet},
            {"xl/worksheets/other.xml", other_sheet},
        });

    auto book = Workbook::Open(path);
    ASSERT_TRUE(book.has_value()) << book.error().What();
    auto rows = book->SheetRows("Sheet1");
    ASSERT_TRUE(rows.has_value()) << rows.error().What();
    const Rows want = {
        {}, {"", "inline", "Rich text"}, {}, {"plain", "calc", "#N/A", "", "", "-0.25"}};
    EXPECT_EQ(*rows, want);
    auto firsts = book->FirstSheetRows();
    ASSERT_TRUE(firsts.has_value()) << firsts.error().What();
    EXPECT_EQ(*firsts, Rows{{"prefixed"}});
}

TEST_F(XlsxReaderTest, Errors) {
    const std::string good_rels = RelsXml({{"rId1", "worksheets/sheet1.xml"}});
    struct Case {
        const char* name;
        Entries entries;  // empty: the file is plain text, not a zip
        std::string sheet;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"not a zip", {}, "Sheet1", "xlsx: cannot open workbook: Not a zip archive"},
        {"no workbook part",
         {{"docProps/app.xml", "<Properties/>"}},
         "Sheet1",
         "xlsx: not a workbook: no xl/workbook.xml"},
        {"malformed workbook",
         {{"xl/workbook.xml", "<workbook><sheets>"}, {"xl/_rels/workbook.xml.rels", good_rels}},
         "Sheet1",
         "xlsx: xl/workbook.xml: malformed XML: "},
        {"no such sheet",
         {{"xl/workbook.xml", WorkbookXml({{"Data", "rId1"}})},
          {"xl/_rels/workbook.xml.rels", good_rels},
          {"xl/worksheets/sheet1.xml", SheetXml("")}},
         "Sheet1",
         "xlsx: sheet \"Sheet1\" does not exist"},
        {"no sheet at all",
         {{"xl/workbook.xml", WorkbookXml({})}, {"xl/_rels/workbook.xml.rels", good_rels}},
         "",
         "xlsx: workbook has no sheet"},
        {"sheet part missing",
         {{"xl/workbook.xml", WorkbookXml({{"Sheet1", "rId1"}})},
          {"xl/_rels/workbook.xml.rels", good_rels}},
         "Sheet1",
         "xlsx: sheet \"Sheet1\" has no worksheet part"},
        {"shared string out of range",
         {{"xl/workbook.xml", WorkbookXml({{"Sheet1", "rId1"}})},
          {"xl/_rels/workbook.xml.rels", good_rels},
          {"xl/worksheets/sheet1.xml",
           SheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")}},
         "Sheet1",
         "xlsx: shared string index \"0\" out of range"},
        {"row beyond the format's limit",
         {{"xl/workbook.xml", WorkbookXml({{"Sheet1", "rId1"}})},
          {"xl/_rels/workbook.xml.rels", good_rels},
          {"xl/worksheets/sheet1.xml", SheetXml("<row r=\"1048577\"/>")}},
         "Sheet1",
         "xlsx: bad row reference \"1048577\""},
        {"column beyond the format's limit",
         {{"xl/workbook.xml", WorkbookXml({{"Sheet1", "rId1"}})},
          {"xl/_rels/workbook.xml.rels", good_rels},
          {"xl/worksheets/sheet1.xml", SheetXml("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")}},
         "Sheet1",
         "xlsx: bad cell reference \"XFE1\""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        if (c.entries.empty()) {
            path = PathOf("plain.xlsx");
            std::ofstream(path) << "Nama,Email,Password\n";
        } else {
            path = WriteZip("case" + std::to_string(n++) + ".xlsx", c.entries);
        }
        std::string got;
        auto book = Workbook::Open(path);
        if (!book) {
            got = book.error().What();
        } else {
            auto rows = c.sheet.empty() ? book->FirstSheetRows() : book->SheetRows(c.sheet);
            got = rows ? "" : rows.error().What();
        }
        EXPECT_EQ(got.substr(0, c.want.size()), c.want);
        EXPECT_FALSE(got.empty());
    }
}

}  // namespace
