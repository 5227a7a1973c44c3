/*
 * Builds an .xlsx workbook with libxlsxwriter inside a private temporary folder and hands back the
 * path of the finished file. Writer::Create makes the folder and opens the workbook. Callers then
 * add sheets, fill cells through the index AddSheet returned, and call Close, which writes the
 * file and ends the library's workbook. Styles become library formats on first use and are shared
 * by later cells. The writer owns the folder, so the returned path is of use only while the writer
 * lives.
 */
#include "internal/util/xlsx_writer.hpp"

#include <xlsxwriter.h>

#include <utility>
#include <vector>

#include "internal/base/errors.hpp"
#include "internal/base/fiber.hpp"
#include "internal/util/tempfile.hpp"

namespace util::xlsx {

namespace {

base::Error LibError(const char* step, lxw_error e) {
    return base::ErrXlsxLib(step, lxw_strerror(e));
}

// Turns a library code into a Status. `step` names the operation, so the error tells which call
// failed as well as the library's reason.
base::Status Check(const char* step, lxw_error e) {
    if (e != LXW_NO_ERROR) {
        return LibError(step, e);
    }
    return base::Ok();
}

// Owns the folder and the open workbook together. The sheet and format pointers it keeps belong to
// the workbook and die with it, so none may be used once wb_ is null.
class writer final : public Writer {
public:
    writer(TempDir dir, std::string path, lxw_workbook* wb)
        : dir_(std::move(dir)), path_(std::move(path)), wb_(wb) {}

    // Covers a writer dropped without Close: closing is also what frees the library's workbook.
    // The body runs before the members are destroyed, so dir_ still exists while the library
    // writes.
    ~writer() override {
        if (wb_ != nullptr) {
            workbook_close(wb_);  // the file goes with dir_
        }
    }

    // Returns the zero-based index that the other calls take as `sheet`. The name may come out
    // changed, since it is made valid and unique first.
    base::Result<int> AddSheet(std::string_view name) override {
        if (wb_ == nullptr) {
            return Closed();
        }
        std::string safe = SheetName(name);
        // A taken name gets " (2)", then " (3)" and so on until one is free.
        for (int n = 2; workbook_get_worksheet_by_name(wb_, safe.c_str()) != nullptr; ++n) {
            std::string suffix = " (" + std::to_string(n) + ")";
            // The cut leaves room for the suffix within 31 characters: " (2)" takes 4, so 27 bytes
            // of the name remain, and " (10)" leaves 26. The cut counts bytes and may split a
            // UTF-8 character, whose incomplete tail SheetName then drops.
            safe = SheetName(std::string(name).substr(0, 31 - suffix.size())) + suffix;
        }
        lxw_worksheet* ws = workbook_add_worksheet(wb_, safe.c_str());
        if (ws == nullptr) {
            return base::ErrXlsxSheetNotAdded(safe);
        }
        sheets_.push_back(ws);
        return static_cast<int>(sheets_.size()) - 1;
    }

    base::Status Text(
        int sheet, int row, int col, std::string_view text, const Style& style) override {
        lxw_worksheet* ws = Sheet(sheet);
        if (ws == nullptr) {
            return BadSheet(sheet);
        }
        // The library wants a null-terminated string, which a string_view does not promise, hence
        // the copy.
        std::string t(text);
        return Check("write text",
                     worksheet_write_string(ws, static_cast<lxw_row_t>(row),
                                            static_cast<lxw_col_t>(col), t.c_str(), Format(style)));
    }

    base::Status Number(int sheet, int row, int col, double value, const Style& style) override {
        lxw_worksheet* ws = Sheet(sheet);
        if (ws == nullptr) {
            return BadSheet(sheet);
        }
        return Check("write number",
                     worksheet_write_number(ws, static_cast<lxw_row_t>(row),
                                            static_cast<lxw_col_t>(col), value, Format(style)));
    }

    base::Status Merge(int sheet,
                       int row,
                       int col,
                       int last_row,
                       int last_col,
                       std::string_view text,
                       const Style& style) override {
        lxw_worksheet* ws = Sheet(sheet);
        if (ws == nullptr) {
            return BadSheet(sheet);
        }
        std::string t(text);
        // libxlsxwriter refuses to merge a single cell, so a range such as row 3, column 2 to row
        // 3, column 2 is written as plain text.
        if (row == last_row && col == last_col) {
            return Text(sheet, row, col, text, style);
        }
        return Check("merge", worksheet_merge_range(
                                  ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
                                  static_cast<lxw_row_t>(last_row),
                                  static_cast<lxw_col_t>(last_col), t.c_str(), Format(style)));
    }

    base::Status ColumnWidth(
        int sheet, int first_col, int last_col, double width, const Style& style) override {
        lxw_worksheet* ws = Sheet(sheet);
        if (ws == nullptr) {
            return BadSheet(sheet);
        }
        return Check("column width",
                     worksheet_set_column(ws, static_cast<lxw_col_t>(first_col),
                                          static_cast<lxw_col_t>(last_col), width, Format(style)));
    }

    base::Status RowHeight(int sheet, int row, double height) override {
        lxw_worksheet* ws = Sheet(sheet);
        if (ws == nullptr) {
            return BadSheet(sheet);
        }
        return Check("row height",
                     worksheet_set_row(ws, static_cast<lxw_row_t>(row), height, nullptr));
    }

    base::Status Activate(int sheet) override {
        lxw_worksheet* ws = Sheet(sheet);
        if (ws == nullptr) {
            return BadSheet(sheet);
        }
        worksheet_activate(ws);
        return base::Ok();
    }

    // Can succeed only once: a second call finds wb_ null and returns the closed error. If adding
    // the default sheet fails, the workbook stays open and the destructor closes it.
    base::Result<std::string> Close() override {
        if (wb_ == nullptr) {
            return Closed();
        }
        if (sheets_.empty()) {
            // A workbook needs one sheet to open at all.
            if (auto st = AddSheet("Sheet1"); !st) {
                return st.error();
            }
        }
        // Compresses and writes every part: on the worker pool from a fiber.
        lxw_error e = base::Blocking([this] { return workbook_close(wb_); });
        // workbook_close frees the workbook even when it reports an error, so the pointer is
        // dropped before the code is checked. Otherwise the destructor would close it a second
        // time.
        wb_ = nullptr;
        sheets_.clear();
        if (e != LXW_NO_ERROR) {
            return LibError("close", e);
        }
        return path_;
    }

private:
    static base::Error Closed() { return base::ErrXlsxWriterClosed(); }
    static base::Status BadSheet(int sheet) { return base::ErrXlsxNoSheet(sheet); }

    // Null for a negative or unknown index and for a closed writer, so cell calls after Close
    // report a missing sheet. The sign is tested before the cast, which would turn -1 into a huge
    // number.
    lxw_worksheet* Sheet(int sheet) const {
        if (wb_ == nullptr || sheet < 0 || static_cast<std::size_t>(sheet) >= sheets_.size()) {
            return nullptr;
        }
        return sheets_[static_cast<std::size_t>(sheet)];
    }

    // Finds or makes the library format for a style. Callers check the sheet first, which ensures
    // the workbook is still open here.
    lxw_format* Format(const Style& s) {
        // A null format means the library's default look, so plain cells add no format to the
        // workbook.
        if (s == Style{}) {
            return nullptr;
        }
        for (const auto& [style, format] : formats_) {
            if (style == s) {
                return format;
            }
        }
        lxw_format* f = workbook_add_format(wb_);
        if (s.bold) {
            format_set_bold(f);
        }
        if (s.border) {
            format_set_border(f, LXW_BORDER_THIN);
        }
        // Zero means "not set" for the border, fill and font colours alike.
        if (s.border_color != 0) {
            // The library's own black is 0x1000000, as here.
            format_set_border_color(f, s.border_color);
        }
        if (s.fill != 0) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, s.fill);
        }
        if (s.color != 0) {
            format_set_font_color(f, s.color);
        }
        if (s.rotation != 0) {
            format_set_rotation(f, static_cast<int16_t>(s.rotation));
        }
        if (s.wrap) {
            format_set_text_wrap(f);
        }
        switch (s.align) {
            case Style::Align::kLeft:
                format_set_align(f, LXW_ALIGN_LEFT);
                break;
            case Style::Align::kCenter:
                format_set_align(f, LXW_ALIGN_CENTER);
                break;
            case Style::Align::kRight:
                format_set_align(f, LXW_ALIGN_RIGHT);
                break;
            case Style::Align::kDefault:
                break;
        }
        // The library keeps vertical and horizontal alignment apart, so this does not undo the
        // align chosen above.
        if (s.middle) {
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        }
        if (s.font_size > 0) {
            format_set_font_size(f, s.font_size);
        }
        // "@" is the spreadsheet's text format: digits typed into the cell later stay text, so
        // "007" keeps its zeros.
        if (s.text) {
            format_set_num_format(f, "@");
        }
        formats_.emplace_back(s, f);
        return f;
    }

    TempDir dir_;
    std::string path_;
    // Null once Close has run; the methods use this as the closed mark.
    lxw_workbook* wb_;
    std::vector<lxw_worksheet*> sheets_;
    // Few styles per workbook: a list is enough.
    std::vector<std::pair<Style, lxw_format*>> formats_;
};

}  // namespace

// Makes a valid sheet name of at most 31 characters, counted as UTF-8 characters rather than
// bytes. "Q1/Q2" becomes "Q1_Q2", "'a'" becomes "_a_", and an empty name becomes "Sheet".
std::string SheetName(std::string_view name) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < name.size() && chars < 31;) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // The lead byte gives the character's length: 0x41 is one byte, 0xC3 starts two, 0xE2
        // three.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
        // A character cut off at the end of the input is left out, not copied in part.
        if (i + len > name.size()) {
            break;
        }
        std::string_view ch = name.substr(i, len);
        // Only one-byte characters can be forbidden ones: control characters and []:*?/\. Each is
        // replaced one for one, so the count stays right.
        bool bad = len == 1 && (c < 0x20 || std::string_view("[]:*?/\\").find(name[i]) !=
                                                std::string_view::npos);
        out += bad ? std::string_view("_") : ch;
        i += len;
        ++chars;
    }
    // A name may not start or end with an apostrophe, nor be empty.
    if (!out.empty() && out.front() == '\'') {
        out.front() = '_';
    }
    if (!out.empty() && out.back() == '\'') {
        out.back() = '_';
    }
    return out.empty() ? "Sheet" : out;
}

base::Result<std::unique_ptr<Writer>> Writer::Create(std::string_view file_name) {
    auto dir = TempDir::Create("zux-xlsx-");
    if (!dir) {
        return dir.error();
    }
    std::string path = dir->FilePath(file_name.empty() ? "book.xlsx" : file_name);
    if (auto st = dir->MakeFile(file_name.empty() ? "book.xlsx" : file_name); !st) {
        return st.error();
    }
    lxw_workbook_options options = {};
    // The library's own scratch files stay in the private folder too.
    options.tmpdir = const_cast<char*>(dir->Path().c_str());
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    if (wb == nullptr) {
        return base::ErrXlsxNotCreated();
    }
    // The folder is moved last, since the path and the scratch directory above are both read from
    // it.
    return std::unique_ptr<Writer>(new writer(std::move(*dir), std::move(path), wb));
}

}  // namespace util::xlsx
