#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/error.hpp"

namespace util::xlsx {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// A workbook opened for reading. Rows come back with these rules, which the
// imports rely on:
// - rows[i] is sheet row i + 1 (placed by the row's reference), so rows without
//   any value, in between, are empty vectors; the list ends at the last row that
//   holds a value;
// - row[j] is column j (A = 0), placed by the cell's reference; missing cells in
//   between are empty texts; a row ends at its last non-empty cell, so
//   row.size() is "how many cells the row has";
// - a value is its text as stored: shared and inline strings (rich-text runs
//   joined), numbers as written in the file ("12", "3.5"), booleans "TRUE" or
//   "FALSE", formula results as cached, error values such as "#N/A".
// Not safe for concurrent use: libzip archives are not.
class Workbook {
public:
    // Reads the workbook's structure and shared strings; the file stays open
    // until Close or destruction.
    static domain::Result<Workbook> Open(const std::string& path);

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    // The first sheet in the workbook's own order, whatever its part is named.
    domain::Result<Rows> FirstSheetRows();
    // The sheet whose name equals `name` exactly.
    domain::Result<Rows> SheetRows(std::string_view name);

    domain::Status Close();

private:
    struct Impl;
    explicit Workbook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace util::xlsx
