#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.hpp"
#include "internal/base/result.hpp"

namespace util::xlsx {

// Limits on what one sheet may ask of memory. A workbook past them is refused
// with the import's template error (kInvalidTemplate), not read in part.
inline constexpr std::size_t kMaxSheetRows = 200000;
// Uncompressed size of a sheet or of the shared strings: checked against the
// archive's own record before reading and counted while reading, since a
// forged archive can understate it.
inline constexpr std::uint64_t kMaxPartBytes = std::uint64_t{100} << 20;

class SheetReader;
struct SharedStrings;

// One sheet row. Only non-empty cells are stored, so a row holding one value
// in the last column costs one cell, not sixteen thousand.
// Copying is refused: its texts live in the Rows it came from.
class Row {
public:
    Row() = default;
    Row(Row&&) noexcept = default;
    Row& operator=(Row&&) noexcept = default;
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    // Columns up to the last non-empty cell (A = 1), 0 for a row without values.
    std::size_t size() const { return cells_.empty() ? 0 : std::size_t{cells_.back().col} + 1; }
    // Columns up to the last cell the sheet stores for the row, with a value
    // or without (a formatted empty cell); 0 for a row it stores no cell of.
    std::size_t stored_size() const { return stored_; }
    bool empty() const { return cells_.empty(); }
    // Column `col` (A = 0); an empty text for an empty cell or one past size().
    const std::string& operator[](std::size_t col) const;

private:
    friend class SheetReader;
    struct Cell {
        std::uint32_t col;
        const std::string* value;
    };
    std::vector<Cell> cells_;  // ascending by column
    std::uint32_t stored_ = 0;
};

// The rows of one sheet. Movable, not copyable: the rows point into texts it
// owns and into the workbook's shared strings, which it keeps alive.
class Rows {
public:
    Rows() = default;
    Rows(Rows&&) = default;
    Rows& operator=(Rows&&) = default;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const Row& operator[](std::size_t i) const { return rows_[i]; }
    std::vector<Row>::const_iterator begin() const { return rows_.begin(); }
    std::vector<Row>::const_iterator end() const { return rows_.end(); }

private:
    friend class SheetReader;
    std::vector<Row> rows_;
    std::deque<std::string> texts_;  // values that are not shared strings; never move
    std::shared_ptr<const SharedStrings> shared_;
};

// A workbook opened for reading. Rows come back with these rules, which the
// imports rely on:
// - rows[i] is sheet row i + 1 (placed by the row's reference), so rows without
//   any value, in between, are empty; the list ends at the last row that holds
//   a value, and a value beyond row kMaxSheetRows refuses the sheet;
// - row[j] is column j (A = 0), placed by the cell's reference; missing cells in
//   between are empty texts; a row ends at its last non-empty cell, so
//   row.size() is "how many cells the row has", while row.stored_size() also
//   counts the empty cells the sheet stores after it (a stored row without
//   values keeps its place only before a row with values);
// - a value is its text as stored: shared and inline strings (rich-text runs
//   joined), numbers as written in the file ("12", "3.5"), booleans "TRUE" or
//   "FALSE", formula results as cached, error values such as "#N/A".
// Parts are parsed as they are decompressed, never held whole, so memory
// follows the values read rather than the size of the XML.
// Not safe for concurrent use: libzip archives are not.
class Workbook {
public:
    // Reads the workbook's structure and shared strings; the file stays open
    // until Close or destruction.
    static base::Result<Workbook> Open(const std::string& path);

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    // The first sheet in the workbook's own order, whatever its part is named.
    base::Result<Rows> FirstSheetRows();
    // The sheet whose name equals `name` exactly.
    base::Result<Rows> SheetRows(std::string_view name);

    base::Status Close();

private:
    struct Impl;
    explicit Workbook(std::unique_ptr<Impl> impl);
    static base::Result<Workbook> OpenHere(const std::string& path);
    std::unique_ptr<Impl> impl_;
};

}  // namespace util::xlsx
