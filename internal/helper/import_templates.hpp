#pragma once

// The blank workbooks that staff download from the storage folder's
// zux-templates and fill for the imports: each has the sheet its import reads
// and the headings of the columns in the order the import reads them. The
// install writes those that are missing; a school's own copy is never
// replaced.

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.hpp"

namespace helper {

// Every import reads the sheet of this name, whatever program saved the file.
inline constexpr std::string_view kImportSheet = "Sheet1";

struct ImportTemplate {
    std::string_view file;  // its name in zux-templates
    std::string_view sheet;
    // The rows above the data, from row 1; the last one names the columns.
    std::vector<std::vector<std::string>> heading;
    // The columns (A = 0) of identifiers: exam numbers, passwords, codes.
    // They are formatted as text, or a spreadsheet turns 030109 into 30109.
    std::vector<int> text_columns;
};

// The seven templates, one per workbook import.
const std::vector<ImportTemplate>& ImportTemplates();

// Writes each template whose file is missing from dir (made as needed) and
// answers the names written; a file already there is left as it is.
base::Result<std::vector<std::string>> WriteMissingTemplates(const std::string& dir);

}  // namespace helper
