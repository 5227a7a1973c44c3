#pragma once

// What a written workbook holds beyond its values: the cell types, merges and
// styles of one sheet, read from the archive's XML, and what openpyxl makes
// of the file.

#include <map>
#include <set>
#include <string>

namespace testsupport {

// The text of one part of the archive; "" when missing.
std::string XlsxPart(const std::string& path, const std::string& name);

struct XlsxCell {
    std::string type;   // the cell's t attribute ("s" a shared string)
    std::string value;  // the text (shared strings resolved)
    int style = 0;      // the s attribute
};

// Every cell of the first sheet by reference ("A1"), and its merged ranges.
struct XlsxSheet {
    std::map<std::string, XlsxCell> cells;
    std::set<std::string> merges;
    std::map<std::string, double> widths;  // by column letter, where set
};
XlsxSheet ReadXlsxSheet(const std::string& path);

// The cell formats of styles.xml in index order, each as
// "border=<left/right/top/bottom styles> fill=<rgb or none>".
std::string XlsxFormat(const std::string& path, int index);

// Runs /usr/bin/python3 with openpyxl over the file with warnings made
// errors; returns what the script printed (stderr merged), ending with the
// exit status line "exit=N".
std::string OpenpyxlDump(const std::string& path, const std::string& script);

}  // namespace testsupport
