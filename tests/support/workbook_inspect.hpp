#pragma once

// What a written workbook looks like, read straight from its parts: cell
// values and their fills, rotation and borders, merges, column widths, row
// heights, sheet names and which sheet opens. Enough to hold a workbook
// against what its reader should see, without a spreadsheet program.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct CellView {
    std::string value;       // shared or inline text, or the number as written
    bool number = false;     // t="n" (or no type)
    std::string fill;        // solid fill colour "RRGGBB" in upper case; "" for none
    int rotation = 0;        // text rotation in degrees
    bool border = false;     // thin on all four sides
    std::string border_rgb;  // the left border's colour "RRGGBB"; "" when automatic
};

struct SheetView {
    std::string name;
    std::map<std::string, CellView> cells;  // by reference, "A1"
    std::vector<std::string> merges;        // "A1:C2"
    std::map<int, double> widths;           // 0-based column -> width as stored
    // 0-based column -> the number format code of the column's own style
    // ("@" for text); absent for a column without one or with "General".
    std::map<int, std::string> column_formats;
    int last_row = 0;               // the last row the sheet stores (1-based); 0 for none
    std::map<int, double> heights;  // 1-based row -> height in points
    bool selected = false;          // tabSelected

    // The cell at ref; an empty cell when there is none.
    const CellView& At(const std::string& ref) const;
    // The stored width of a 0-based column, or nullopt.
    std::optional<double> Width(int col) const;
};

struct WorkbookView {
    std::vector<SheetView> sheets;  // in workbook order
    int active = 0;                 // activeTab

    const SheetView* Sheet(const std::string& name) const;
};

// The view of the file; a part that cannot be read is a test failure and
// gives nullopt.
std::optional<WorkbookView> InspectWorkbook(const std::string& path);

// Column letters of a 0-based index: 0 "A", 25 "Z", 26 "AA".
std::string ColumnName(int col);

// The width a column of `chars` characters is stored with by the writer
// library (its padding included), to compare against SheetView::widths.
double StoredWidth(double chars);

}  // namespace testsupport
