#pragma once

// Workbooks written for download (results, ledgers, summaries). The library
// writes only to files, so a workbook is built in a private temporary file
// that goes with the Writer unless the caller takes it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/base/error.hpp"
#include "internal/base/result.hpp"

namespace util::xlsx {

// Black in a colour field, where 0 already means "none" or "automatic".
inline constexpr std::uint32_t kBlack = 0x1000000;

// How a cell looks. Equal styles share one format in the file.
struct Style {
    enum class Align { kDefault, kLeft, kCenter, kRight };
    bool bold = false;
    bool border = false;      // thin on all four sides
    std::uint32_t fill = 0;   // solid fill 0xRRGGBB; 0: none
    std::uint32_t color = 0;  // font colour 0xRRGGBB; 0: automatic
    int rotation = 0;         // degrees, -90 to 90
    bool wrap = false;        // wrap text; newlines in a text break lines
    Align align = Align::kDefault;
    bool middle = false;   // centred vertically
    double font_size = 0;  // 0: the default size
    // Of all four borders: 0xRRGGBB or kBlack; 0: automatic.
    std::uint32_t border_color = 0;
    // The number format "@": what is typed stays the text typed, so 030109
    // keeps its leading zero.
    bool text = false;

    bool operator==(const Style&) const = default;
};

class Writer {
public:
    // An empty workbook in a private temporary file named file_name.
    static base::Result<std::unique_ptr<Writer>> Create(std::string_view file_name = "book.xlsx");
    virtual ~Writer() = default;

    // A new sheet, its index returned; the name is cut to 31 characters and
    // characters a sheet name may not hold become "_".
    virtual base::Result<int> AddSheet(std::string_view name) = 0;
    virtual base::Status Text(
        int sheet, int row, int col, std::string_view text, const Style& style = {}) = 0;
    virtual base::Status Number(
        int sheet, int row, int col, double value, const Style& style = {}) = 0;
    // One text over the cells from (row, col) to (last_row, last_col).
    virtual base::Status Merge(int sheet,
                               int row,
                               int col,
                               int last_row,
                               int last_col,
                               std::string_view text,
                               const Style& style = {}) = 0;
    // Widths in characters, heights in points. A column's style holds for
    // every cell of it that has none of its own, down to the sheet's last row.
    virtual base::Status ColumnWidth(
        int sheet, int first_col, int last_col, double width, const Style& style = {}) = 0;
    virtual base::Status RowHeight(int sheet, int row, double height) = 0;
    // The sheet shown when the file is opened.
    virtual base::Status Activate(int sheet) = 0;
    // Writes the file out; its path stays valid while the Writer lives.
    virtual base::Result<std::string> Close() = 0;
};

// "Hasil Ujian [1]" as a name a sheet may carry.
std::string SheetName(std::string_view name);

}  // namespace util::xlsx
