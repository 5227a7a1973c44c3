/*
 * Reads workbooks back through Workbook and compares their rows as text. The workbooks come from
 * two sources: libxlsxwriter writes ordinary ones, and the XML helpers with WriteZip put others
 * together part by part, for layouts and damage that a writer library would not produce. A test
 * stores the file in the fixture's temporary directory, opens it, and asks for a sheet by name or
 * for the first one; either step may return the error under test. For the size limits, PaddedEntry
 * streams a huge part into the archive and SetRecordedSize alters what the archive says about it.
 */
#include "internal/util/xlsx_reader.hpp"

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using util::xlsx::Rows;
using util::xlsx::Workbook;
using Entries = std::vector<std::pair<std::string, std::string>>;
using Dense = std::vector<std::vector<std::string>>;

// Every row spelled out to its size, which checks size() and operator[] at
// once; only for small sheets.
Dense DenseOf(const Rows& rows) {
    // Because the copy stops at size(), trailing cells without a value do not show, while a gap
    // before a later value appears as an empty string.
    Dense out;
    for (const auto& row : rows) {
        std::vector<std::string> cells;
        for (std::size_t j = 0; j < row.size(); ++j) {
            cells.push_back(row[j]);
        }
        out.push_back(std::move(cells));
    }
    return out;
}

// Namespace of the sheet, workbook and shared string elements. One test binds it to a prefix
// instead of making it the default.
constexpr char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace of the r:id attribute in the workbook, and as the start of each
// relationship's Type.
constexpr char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A zip entry of `head`, `blanks` spaces and `tail`, handed to libzip as it
// asks, so a test can store a part past the size limit without holding it.
struct PaddedEntry {
    std::string name;
    std::string head;
    // Just the count is kept. The spaces themselves are produced while libzip reads.
    std::uint64_t blanks = 0;
    std::string tail;
    // Read position in the joined sequence of head, blanks and tail. Opening resets it and reading
    // advances it.
    std::uint64_t pos = 0;

    std::uint64_t Size() const { return head.size() + blanks + tail.size(); }

    // Callback for zip_source_function, with self being the PaddedEntry passed there. libzip calls
    // it while zip_close writes the archive, so the entry must live until then.
    static zip_int64_t Source(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto& e = *static_cast<PaddedEntry*>(self);
        switch (cmd) {
            case ZIP_SOURCE_OPEN:
                // Start from the front on each open, so that the source can be read more than
                // once.
                e.pos = 0;
                return 0;
            case ZIP_SOURCE_READ: {
                auto* out = static_cast<char*>(data);
                zip_uint64_t n = 0;
                // Fills the buffer as far as it goes and returns the number of bytes. Once pos
                // reaches Size() the loop does not run, and the returned 0 tells libzip that the
                // data has ended.
                while (n < len && e.pos < e.Size()) {
                    if (e.pos < e.head.size()) {
                        out[n] = e.head[e.pos];
                    } else if (e.pos < e.head.size() + e.blanks) {
                        out[n] = ' ';
                    } else {
                        // Takes the offset within tail. With a head of 10 bytes and 5 blanks,
                        // position 16 is tail[1].
                        out[n] = e.tail[e.pos - e.head.size() - e.blanks];
                    }
                    ++n;
                    ++e.pos;
                }
                return static_cast<zip_int64_t>(n);
            }
            case ZIP_SOURCE_STAT: {
                // Reports the total size before any data is read. The valid bit marks size as
                // filled in, and libzip expects the size of the structure as the return value.
                auto* st = static_cast<zip_stat_t*>(data);
                zip_stat_init(st);
                st->size = e.Size();
                st->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            // Nothing to release: the entry belongs to the caller.
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                // The list of supported commands is variadic, and -1 ends it.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                      ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                      ZIP_SOURCE_FREE, ZIP_SOURCE_ERROR, -1);
            default:
                return -1;
        }
    }
};

// Rewrites the uncompressed size that an archive records for `entry`, in its
// local header and its central directory entry, as a forged archive would.
void SetRecordedSize(const std::string& path, const std::string& entry, std::uint32_t size) {
    std::string bytes;
    {
        // The inner block closes the input before the same path is opened again for writing.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Zip fields are little-endian. The cast to unsigned char keeps bytes from 0x80 up from being
    // sign-extended. For example, the bytes 18 00 give 24, the length of
    // "xl/worksheets/sheet1.xml".
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    // Writes size with the lowest byte first: 1000 is 0x3E8 and becomes E8 03 00 00.
    auto put32 = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
        }
    };
    int patched = 0;
    // A central directory header has 46 fixed bytes and a local header 30. The bound keeps the
    // fixed fields and the start of the name inside the file for both.
    for (std::size_t at = 0; at + 46 < bytes.size(); ++at) {
        // A local header has the length of its name at offset 26 and the name itself at 30. In the
        // central directory they are at 28 and 46. Comparing the name as well as the signature
        // leaves the other entries alone.
        if (bytes.compare(at, 4, "PK\x03\x04") == 0 &&
            bytes.compare(at + 30, u16(at + 26), entry) == 0) {
            put32(at + 22);
            ++patched;
        } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 &&
                   bytes.compare(at + 46, u16(at + 28), entry) == 0) {
            put32(at + 24);
            ++patched;
        }
    }
    // One local and one central header must match. Any other count means the entry is absent or
    // the signature and name also occur elsewhere, and the file is then left as it was. ASSERT
    // leaves just this function, so the calling test goes on.
    ASSERT_EQ(patched, 2) << entry;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Gives each test a directory of its own, so file names need to be unique just within one test.
class XlsxReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and tmpl
        // then holds the real name.
        std::string tmpl = (fs::temp_directory_path() / "xlsx_reader_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // Stores the entries in the given order, then the padded one if there is one, and returns the
    // full path. The caller keeps ownership of padded.
    std::string WriteZip(const std::string& name,
                         const Entries& entries,
                         PaddedEntry* padded = nullptr) const {
        std::string path = PathOf(name);
        int err = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        EXPECT_NE(z, nullptr);
        for (const auto& [entry, data] : entries) {
            // The final 0 tells libzip not to free the buffer, and the data is not copied. The
            // entries must therefore stay unchanged until zip_close below.
            zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
            // A successful add hands the source over to the archive, which is why it is not freed
            // here.
            EXPECT_GE(zip_file_add(z, entry.c_str(), src, ZIP_FL_OVERWRITE), 0);
        }
        if (padded != nullptr) {
            zip_source_t* src = zip_source_function(z, &PaddedEntry::Source, padded);
            zip_int64_t idx = zip_file_add(z, padded->name.c_str(), src, ZIP_FL_OVERWRITE);
            EXPECT_GE(idx, 0);
            // Blanks deflate at the fastest level almost as small as at the best.
            EXPECT_EQ(
                zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1), 0);
        }
        // The archive is written at this point: the buffers are read and the padded entry's
        // callback runs. A failure in either shows up here.
        EXPECT_EQ(zip_close(z), 0);
        return path;
    }

    fs::path dir_;
};

// Takes pairs of sheet name and relationship id, and their order is the order of the sheets. Names
// go in as they are, so a caller writes "R&amp;D" for R&D.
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

// Takes pairs of relationship id and target, the target going in unchanged, whether absolute or
// relative.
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

// The rows are inserted without any check, so a test can pass an unclosed row to get a malformed
// part.
std::string SheetXml(const std::string& rows) {
    return std::string("<worksheet xmlns=\"") + kMainNs + "\"><sheetData>" + rows +
           "</sheetData></worksheet>";
}

TEST_F(XlsxReaderTest, ReadsWorkbookWrittenByLibxlsxwriter) {
    std::string path = PathOf("written.xlsx");
    lxw_workbook* wb = workbook_new(path.c_str());
    ASSERT_NE(wb, nullptr);
    // libxlsxwriter ignores a blank cell without a format, so a format is needed to store cells
    // that have a style and no value.
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    // Placed before Sheet1, so that a lookup by name and a request for the first sheet give
    // different rows.
    lxw_worksheet* first = workbook_add_worksheet(wb, "Data");
    worksheet_write_string(first, 0, 0, "first", nullptr);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    worksheet_write_string(ws, 0, 0, "Nama", nullptr);
    worksheet_write_string(ws, 0, 1, "Email", nullptr);
    worksheet_write_string(ws, 0, 2, "Password", nullptr);
    worksheet_write_string(ws, 1, 0, "Budi", nullptr);
    worksheet_write_string(ws, 1, 1, " ", nullptr);
    // Numbers come back as plain text, 12 without decimals and 3.5 as written.
    worksheet_write_number(ws, 1, 2, 12, nullptr);
    worksheet_write_string(ws, 2, 0, "Ani", nullptr);
    worksheet_write_number(ws, 2, 2, 3.5, nullptr);  // B3 is the gap
    worksheet_write_string(ws, 3, 0, "short", nullptr);
    worksheet_write_blank(ws, 3, 4, bold);  // a styled cell without a value
    // Row 5 stays empty.
    worksheet_write_boolean(ws, 5, 0, 1, nullptr);
    // The library counts rows from zero, so index 5 is the sixth row of the sheet, and the fifth
    // is never written.
    worksheet_write_boolean(ws, 5, 1, 0, nullptr);
    worksheet_write_blank(ws, 8, 0, bold);  // trailing rows without values
    // The file is complete once workbook_close has run, which also frees wb.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    auto book = Workbook::Open(path);
    ASSERT_TRUE(book.has_value()) << book.error().What();
    auto rows = book->SheetRows("Sheet1");
    ASSERT_TRUE(rows.has_value()) << rows.error().What();
    // A text of one space is a value and stays. The skipped B3 is an empty string, the unwritten
    // fifth row is an empty row, and the styled ninth row adds nothing at the end.
    const Dense want = {
        {"Nama", "Email", "Password"},
        {"Budi", " ", "12"},
        {"Ani", "", "3.5"},
        {"short"},
        {},
        {"TRUE", "FALSE"},
    };
    EXPECT_EQ(DenseOf(*rows), want);
    // The styled empty E4 is stored, so row 4 reaches column E; row 3 ends
    // at its last cell.
    EXPECT_EQ((*rows)[3].stored_size(), 5u);
    // Nothing lies after C3, so stored_size and size agree here, while the row above stores five
    // cells and has the size 1.
    EXPECT_EQ((*rows)[2].stored_size(), 3u);
    auto firsts = book->FirstSheetRows();
    ASSERT_TRUE(firsts.has_value()) << firsts.error().What();
    EXPECT_EQ(DenseOf(*firsts), Dense{{"first"}});

    EXPECT_TRUE(book->Close().has_value());
    // After Close a sheet request returns an error, although the same sheet was read before.
    EXPECT_FALSE(book->SheetRows("Sheet1").has_value());
}

TEST_F(XlsxReaderTest, ReadsInlineAndRichStringsFromAnyPartName) {
    // Index 1 is split into two formatted runs, which must be joined as "Rich text". The phonetic
    // text in rPh is a reading aid and stays out of the value.
    const std::string strings =
        std::string("<sst xmlns=\"") + kMainNs +
        "\"><si><t>plain</t></si>"
        "<si><r><rPr><b/></rPr><t>Rich</t></r><r><t xml:space=\"preserve\"> text</t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>reading</t></rPh></si></sst>";
    // The rows start at 2 and jump to 4, so rows 1 and 3 must come out empty. In row 4 three cells
    // without a reference take A, B and C, then F4 leaves D and E as gaps. A formula cell yields
    // its stored value, not the formula, and an error cell its text.
    const std::string main_sheet = SheetXml(
        "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>inline</t></is></c>"
        "<c r=\"C2\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"4\"><c t=\"s\"><v>0</v></c><c t=\"str\"><f>A4</f><v>calc</v></c>"
        "<c t=\"e\"><v>#N/A</v></c><c r=\"F4\"><v>-0.25</v></c></row>");
    // The same elements under the prefix x:, so matching on the bare tag text would find nothing.
    // The second run mixes entities, a character reference and CDATA, which together give "fixed
    // <&A&".
    const std::string other_sheet =
        std::string("<x:worksheet xmlns:x=\"") + kMainNs +
        "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:r><x:t>pre"
        "</x:t></x:r><x:r><x:t>fixed &lt;&amp;&#x41;<![CDATA[&]]></x:t></x:r></x:is></x:c></x:row>"
        "</x:sheetData>"
        "</x:worksheet>";
    // Targets are resolved against xl/: a leading slash starts at the root of the archive, and
    // "./sheets/../worksheets/other.xml" comes down to xl/worksheets/other.xml. The sheet order
    // follows the workbook and not the relationships, so R&D is first although rId2 is listed
    // before it.
    std::string path = WriteZip(
        "hand.xlsx",
        {
            {"xl/workbook.xml", WorkbookXml({{"R&amp;D", "rId5"}, {"Sheet1", "rId2"}})},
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
    const Dense want = {
        {}, {"", "inline", "Rich text"}, {}, {"plain", "calc", "#N/A", "", "", "-0.25"}};
    EXPECT_EQ(DenseOf(*rows), want);
    auto firsts = book->FirstSheetRows();
    ASSERT_TRUE(firsts.has_value()) << firsts.error().What();
    EXPECT_EQ(DenseOf(*firsts), Dense{{"prefixed <&A&"}});
    // The name is compared after decoding, so the caller asks for R&D and not for the escaped
    // form.
    auto named = book->SheetRows("R&D");
    ASSERT_TRUE(named.has_value()) << named.error().What();
    EXPECT_EQ(named->size(), 1u);
}

TEST_F(XlsxReaderTest, Errors) {
    const std::string good_rels = RelsXml({{"rId1", "worksheets/sheet1.xml"}});
    struct Case {
        const char* name;
        Entries entries;  // empty: the file is plain text, not a zip
        std::string sheet;
        // The start of the expected error. Where it ends in "malformed XML: ", the rest is the
        // parser's own wording and is not compared.
        std::string want;
    };
    // The cases go from the container inwards: archive, workbook part, sheet lookup, worksheet
    // content. 1048577 is one row past the 1048576 of the format, and XFE is the column after the
    // last one, XFD. The nested entities would make a sheet name of four times ten letters, but
    // the declaration alone is reason to refuse.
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
        {"document type declaration",
         {{"xl/workbook.xml",
           "<!DOCTYPE workbook [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" +
               WorkbookXml({{"&b;", "rId1"}})},
          {"xl/_rels/workbook.xml.rels", good_rels}},
         "Sheet1",
         "xlsx: xl/workbook.xml: malformed XML: document type declaration not allowed"},
        {"truncated sheet",
         {{"xl/workbook.xml", WorkbookXml({{"Sheet1", "rId1"}})},
          {"xl/_rels/workbook.xml.rels", good_rels},
          {"xl/worksheets/sheet1.xml", SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c>")}},
         "Sheet1",
         "xlsx: xl/worksheets/sheet1.xml: malformed XML: "},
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
        // A fault may surface on opening or just when the rows are read, so the error text is
        // collected from whichever step fails. A caller has to check both.
        auto book = Workbook::Open(path);
        if (!book) {
            got = book.error().What();
        } else {
            // An empty sheet name in a case stands for the first sheet.
            auto rows = c.sheet.empty() ? book->FirstSheetRows() : book->SheetRows(c.sheet);
            got = rows ? "" : rows.error().What();
        }
        EXPECT_EQ(got.substr(0, c.want.size()), c.want);
        EXPECT_FALSE(got.empty());
    }
}

TEST_F(XlsxReaderTest, CellsInTheLastColumnOfManyRows) {
    // Spelled out, 3000 rows of 16384 columns would be 49,152,000 cells, while the file stores one
    // or two per row. The checks below therefore probe chosen columns instead of calling DenseOf.
    constexpr int kRows = 3000;
    constexpr lxw_col_t kLast = 16383;  // XFD
    std::string path = PathOf("wide.xlsx");
    lxw_workbook* wb = workbook_new(path.c_str());
    ASSERT_NE(wb, nullptr);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    for (int i = 0; i < kRows; ++i) {
        auto r = static_cast<lxw_row_t>(i);
        // Column A is filled in each third row and the last column holds a number in each fifth.
        // Row index 15 thus has "a15" and "15", and index 7 has nothing in A and "z7" at the end.
        if (i % 3 == 0) {
            worksheet_write_string(ws, r, 0, ("a" + std::to_string(i)).c_str(), nullptr);
        }
        if (i % 5 == 0) {
            worksheet_write_number(ws, r, kLast, i, nullptr);
        } else {
            worksheet_write_string(ws, r, kLast, ("z" + std::to_string(i)).c_str(), nullptr);
        }
    }
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    auto book = Workbook::Open(path);
    ASSERT_TRUE(book.has_value()) << book.error().What();
    auto rows = book->SheetRows("Sheet1");
    ASSERT_TRUE(rows.has_value()) << rows.error().What();
    ASSERT_EQ(rows->size(), static_cast<std::size_t>(kRows));
    for (int i = 0; i < kRows; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const auto& row = (*rows)[static_cast<std::size_t>(i)];
        // size() is the last filled column plus one, even when nothing lies between A and XFD.
        ASSERT_EQ(row.size(), std::size_t{kLast} + 1);
        EXPECT_EQ(row[0], i % 3 == 0 ? "a" + std::to_string(i) : "");
        EXPECT_EQ(row[1], "");
        EXPECT_EQ(row[8000], "");
        EXPECT_EQ(row[kLast - 1], "");
        EXPECT_EQ(row[kLast], (i % 5 == 0 ? "" : "z") + std::to_string(i));
        // Reading past the end gives an empty text, so code that expects a fixed set of columns
        // can index a short row directly.
        EXPECT_EQ(row[kLast + 1], "") << "past the row's end";
    }
}

TEST_F(XlsxReaderTest, ColumnReferences) {
    struct Case {
        const char* name;
        std::string cells;  // of row 1
        std::size_t size;   // of the row, when read
        std::size_t col;    // where "x" lands
        std::string error;  // when the sheet is refused
    };
    // Letters count from 1 in base 26, and the index is one less: AA is 26 + 1 = 27, index 26, and
    // XFD is 24*676 + 6*26 + 4 = 16384, index 16383. A cell without r takes the column after the
    // previous cell, even when that one was empty, so after E1 it lands in F. After XFD there is
    // no column left and the sheet is refused.
    const std::vector<Case> cases = {
        {"A", R"(<c r="A1"><v>x</v></c>)", 1, 0, ""},
        {"Z", R"(<c r="Z1"><v>x</v></c>)", 26, 25, ""},
        {"AA", R"(<c r="AA1"><v>x</v></c>)", 27, 26, ""},
        {"AZ", R"(<c r="AZ1"><v>x</v></c>)", 52, 51, ""},
        {"BA", R"(<c r="BA1"><v>x</v></c>)", 53, 52, ""},
        {"ZZ", R"(<c r="ZZ1"><v>x</v></c>)", 702, 701, ""},
        {"AAA", R"(<c r="AAA1"><v>x</v></c>)", 703, 702, ""},
        {"XFD", R"(<c r="XFD1"><v>x</v></c>)", 16384, 16383, ""},
        {"no r in the first cell", R"(<c><v>x</v></c>)", 1, 0, ""},
        {"no r follows the previous cell", R"(<c r="C1"><v>y</v></c><c><v>x</v></c>)", 4, 3, ""},
        {"no r follows an empty cell", R"(<c r="E1"/><c><v>x</v></c>)", 6, 5, ""},
        {"no r after XFD", R"(<c r="XFC1"><v>y</v></c><c><v>x</v></c>)", 16384, 16383, ""},
        {"repeated reference keeps the later value",
         R"(<c r="B1"><v>old</v></c><c r="B1"><v>x</v></c>)", 2, 1, ""},
        {"out of order", R"(<c r="D1"><v>y</v></c><c r="B1"><v>x</v></c>)", 4, 1, ""},
        {"empty value in XFD does not lengthen the row",
         R"(<c r="A1"><v>x</v></c><c r="XFD1" t="inlineStr"><is><t></t></is></c>)", 1, 0, ""},
        {"XFE", R"(<c r="XFE1"><v>x</v></c>)", 0, 0, "xlsx: bad cell reference \"XFE1\""},
        {"lower case", R"(<c r="a1"><v>x</v></c>)", 0, 0, "xlsx: bad cell reference \"a1\""},
        {"digits only", R"(<c r="12"><v>x</v></c>)", 0, 0, "xlsx: bad cell reference \"12\""},
        {"no r past XFD", R"(<c r="XFD1"><v>y</v></c><c><v>x</v></c>)", 0, 0,
         "xlsx: too many cells in row 1"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = WriteZip(
            "col" + std::to_string(n++) + ".xlsx",
            {{"xl/workbook.xml", WorkbookXml({{"Sheet1", "rId1"}})},
             {"xl/_rels/workbook.xml.rels", RelsXml({{"rId1", "worksheets/sheet1.xml"}})},
             {"xl/worksheets/sheet1.xml", SheetXml("<row r=\"1\">" + c.cells + "</row>")}});
        auto book = Workbook::Open(path);
        ASSERT_TRUE(book.has_value()) << book.error().What();
        auto rows = book->FirstSheetRows();
        // The workbook opens even in the refused cases: a bad cell reference is reported when the
        // sheet's rows are read.
        if (!c.error.empty()) {
            ASSERT_FALSE(rows.has_value());
            EXPECT_EQ(rows.error().What(), c.error);
            continue;
        }
        ASSERT_TRUE(rows.has_value()) << rows.error().What();
        ASSERT_EQ(rows->size(), 1u);
        const auto& row = (*rows)[0];
        EXPECT_EQ(row.size(), c.size);
        EXPECT_EQ(row[c.col], "x");
        // Apart from the "x", a cell may be empty or hold "y". A leftover "old" from the repeated
        // reference would fail here.
        for (std::size_t j = 0; j < c.size; ++j) {
            if (j != c.col && !row[j].empty()) {
                EXPECT_EQ(row[j], "y") << "column " << j;
            }
        }
    }
}

TEST_F(XlsxReaderTest, LimitsRefuseWithTheTemplateError) {
    // One byte above the limit, in 32 bits because that is the width of the size field in the zip
    // headers.
    constexpr std::uint32_t kOver = static_cast<std::uint32_t>(util::xlsx::kMaxPartBytes) + 1;
    const std::string sheet_part = "xl/worksheets/sheet1.xml";
    const std::string strings_part = "xl/sharedStrings.xml";
    // One row with the value 1 in column A. The row number goes into both the row and the cell
    // reference.
    auto value_row = [](std::size_t r) {
        std::string n = std::to_string(r);
        return "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>1</v></c></row>";
    };
    struct Case {
        const char* name;
        std::string rows;            // the sheet's rows
        std::string recorded_entry;  // whose recorded size becomes kOver
        std::uint64_t padding = 0;   // blanks inside sheetData, recorded as 1000 bytes
        std::size_t want_rows = 0;   // when read
        bool refused = false;
    };
    // The row limit applies to values: rows 300000 and 300001 hold none, so they are dropped and
    // one row remains. The size limit is tested from both sides: a small part whose header claims
    // too much, and a part really too large whose header claims little.
    const std::vector<Case> cases = {
        {"value in the last row allowed", value_row(200000), "", 0, 200000, false},
        {"value past the last row allowed", value_row(1) + value_row(200001), "", 0, 0, true},
        {"rows past the limit without values",
         value_row(1) + "<row r=\"300000\"/><row r=\"300001\"><c r=\"A300001\"/></row>", "", 0, 1,
         false},
        {"sheet recorded over the size limit", value_row(1), sheet_part, 0, 0, true},
        {"shared strings recorded over the size limit", value_row(1), strings_part, 0, 0, true},
        {"sheet over the size limit recorded as small", value_row(1), "", util::xlsx::kMaxPartBytes,
         0, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Entries entries = {
            {"xl/workbook.xml", WorkbookXml({{"Sheet1", "rId1"}})},
            {"xl/_rels/workbook.xml.rels",
             RelsXml({{"rId1", "worksheets/sheet1.xml"}, {"rId2", "sharedStrings.xml"}})},
            {strings_part, std::string("<sst xmlns=\"") + kMainNs + "\"><si><t>s</t></si></sst>"},
        };
        PaddedEntry padded;
        // A bare file name at first; WriteZip returns the full path that the later steps need.
        std::string path = "limit" + std::to_string(n++) + ".xlsx";
        if (c.padding == 0) {
            entries.emplace_back(sheet_part, SheetXml(c.rows));
            path = WriteZip(path, entries);
        } else {
            std::string sheet = SheetXml(c.rows);
            // The blanks go in just before the closing tag, where white space between elements is
            // valid XML, so the part stays well formed and its size is the reason to refuse it.
            auto cut = sheet.find("</sheetData>");
            padded = {sheet_part, sheet.substr(0, cut), c.padding, sheet.substr(cut)};
            path = WriteZip(path, entries, &padded);
            // The blanks alone already make up kMaxPartBytes, so the part is over the limit while
            // its headers say 1000. A check of the recorded size would let it through, so the
            // reader has to count what it unpacks.
            SetRecordedSize(path, sheet_part, 1000);
        }
        if (!c.recorded_entry.empty()) {
            SetRecordedSize(path, c.recorded_entry, kOver);
        }
        auto book = Workbook::Open(path);
        std::optional<base::Error> error;
        if (!book) {
            error = book.error();
        } else if (auto rows = book->FirstSheetRows(); !rows) {
            error = rows.error();
        } else {
            EXPECT_EQ(rows->size(), c.want_rows);
            // The last row returned holds just column A, so dropped rows leave no empty row
            // behind.
            EXPECT_EQ((*rows)[rows->size() - 1].size(), 1u);
        }
        if (!c.refused) {
            EXPECT_FALSE(error.has_value()) << error->What();
            continue;
        }
        ASSERT_TRUE(error.has_value());
        // Both the kind and the text are pinned, and they are the same whichever limit was
        // exceeded, in contrast to the detailed "xlsx: ..." messages for malformed files.
        EXPECT_TRUE(error->Is(base::Error::Kind::kInvalidTemplate)) << error->What();
        EXPECT_EQ(error->What(), "invalid format template");
    }
}

}  // namespace
