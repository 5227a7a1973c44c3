/*
 * Reads a written workbook back for checks, straight from the XML in its archive. XlsxPart pulls
 * one entry out as text, and the sheet and style readers parse that text with pugixml. A missing
 * entry comes through as an empty text, which fails to parse, so each reader falls back to an
 * empty or marked result instead of throwing. The last function takes another route and lets a
 * Python script judge the whole file.
 */
#include "tests/support/xlsx_parts.hpp"

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <pugixml.hpp>
#include <vector>

#include "internal/util/ids.hpp"
#include "tests/support/fixtures.hpp"

namespace testsupport {

// An archive that does not open and an entry that is not there both give "", so a caller cannot
// tell them apart. The archive is opened and closed again on each call.
std::string XlsxPart(const std::string& path, const std::string& name) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (z == nullptr) {
        return "";
    }
    std::string out;
    if (zip_file_t* f = zip_fopen(z, name.c_str(), 0)) {
        char buf[4096];
        zip_int64_t n;
        // zip_fread gives 0 at the end and a negative number on an error, and both stop the loop.
        // After an error the bytes read so far are still returned.
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        }
        zip_fclose(f);
    }
    zip_close(z);
    return out;
}

namespace {

// There is no zero digit in column names, so 1 is taken off before each division. 28 gives
// remainder 1 (B) and leaves 1 (A), hence "AB"; 26 gives Z and leaves 0. An index of 0 or less
// gives "".
std::string ColumnLetters(int index) {  // 1-based
    std::string s;
    while (index > 0) {
        int r = (index - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + r));
        index = (index - 1) / 26;
    }
    return s;
}

// Joins the t elements at every depth in document order, so a string split into formatted runs
// reads as one text. Matching on the local name accepts a namespace prefix too.
std::string AllText(const pugi::xml_node& si) {
    std::string out;
    for (auto t : si.select_nodes(".//*[local-name()='t']")) {
        out += t.node().text().get();
    }
    return out;
}

}  // namespace

XlsxSheet ReadXlsxSheet(const std::string& path) {
    std::vector<std::string> shared;
    pugi::xml_document ss;
    const std::string ss_text = XlsxPart(path, "xl/sharedStrings.xml");
    // A workbook without shared strings fails to load here and leaves the list empty, which is no
    // error.
    if (ss.load_buffer(ss_text.data(), ss_text.size())) {
        for (auto si : ss.child("sst").children("si")) {
            shared.push_back(AllText(si));
        }
    }
    XlsxSheet out;
    pugi::xml_document doc;
    const std::string text = XlsxPart(path, "xl/worksheets/sheet1.xml");
    if (!doc.load_buffer(text.data(), text.size())) {
        return out;
    }
    auto ws = doc.child("worksheet");
    for (auto row : ws.child("sheetData").children("row")) {
        for (auto c : row.children("c")) {
            XlsxCell cell;
            cell.type = c.attribute("t").value();
            cell.style = c.attribute("s").as_int();
            std::string v = c.child("v").text().get();
            if (cell.type == "s") {
                // The value of an "s" cell is a 0-based index into the shared strings, in the
                // order they were pushed above. A missing v counts as index 0, and an index past
                // the list gives an empty value.
                std::size_t i = static_cast<std::size_t>(std::stoul(v.empty() ? "0" : v));
                cell.value = i < shared.size() ? shared[i] : "";
            } else if (cell.type == "inlineStr") {
                cell.value = AllText(c.child("is"));
            } else {
                cell.value = v;
            }
            out.cells[c.attribute("r").value()] = cell;
        }
    }
    for (auto m : ws.child("mergeCells").children("mergeCell")) {
        out.merges.insert(m.attribute("ref").value());
    }
    for (auto col : ws.child("cols").children("col")) {
        // One col element covers a range of columns: min 2 and max 4 set the same width for B, C
        // and D.
        for (int i = col.attribute("min").as_int(); i <= col.attribute("max").as_int(); ++i) {
            out.widths[ColumnLetters(i)] = col.attribute("width").as_double();
        }
    }
    return out;
}

// Resolves the index a cell carries as its style through cellXfs to a border and a fill, such as
// "border=thin/thin/none/none fill=none". The two failures return texts of their own, so a
// comparison shows which step went wrong.
std::string XlsxFormat(const std::string& path, int index) {
    pugi::xml_document doc;
    const std::string text = XlsxPart(path, "xl/styles.xml");
    if (!doc.load_buffer(text.data(), text.size())) {
        return "no styles";
    }
    auto sheet = doc.child("styleSheet");
    std::vector<pugi::xml_node> xfs, borders, fills;
    for (auto n : sheet.child("cellXfs").children("xf")) {
        xfs.push_back(n);
    }
    for (auto n : sheet.child("borders").children("border")) {
        borders.push_back(n);
    }
    for (auto n : sheet.child("fills").children("fill")) {
        fills.push_back(n);
    }
    if (index < 0 || static_cast<std::size_t>(index) >= xfs.size()) {
        return "no format";
    }
    auto xf = xfs[static_cast<std::size_t>(index)];
    std::string out = "border=";
    // A missing borderId reads as 0, the first border. A negative one becomes a huge number in the
    // cast and fails the range check, as with fillId below.
    auto b = static_cast<std::size_t>(xf.attribute("borderId").as_int());
    if (b < borders.size()) {
        for (const char* side : {"left", "right", "top", "bottom"}) {
            std::string st = borders[b].child(side).attribute("style").value();
            out += (st.empty() ? "none" : st) + (std::string(side) == "bottom" ? "" : "/");
        }
    }
    out += " fill=";
    auto f = static_cast<std::size_t>(xf.attribute("fillId").as_int());
    std::string rgb;
    if (f < fills.size()) {
        auto pattern = fills[f].child("patternFill");
        // The colour counts only for a solid pattern; other patterns are reported as "none".
        if (std::string(pattern.attribute("patternType").value()) == "solid") {
            rgb = pattern.child("fgColor").attribute("rgb").value();
        }
    }
    out += rgb.empty() ? "none" : rgb;
    return out;
}

std::string OpenpyxlDump(const std::string& path, const std::string& script) {
    const std::string file = "/tmp/openpyxl-" + util::NewTraceId() + ".py";
    {
        // The inner block closes the stream, so the script is flushed to disk before Python opens
        // it.
        std::ofstream py(file);
        py << "import sys, warnings\nwarnings.simplefilter('error')\nimport openpyxl\n"
           << "wb = openpyxl.load_workbook(sys.argv[1])\n"
           << script;
    }
    auto run = RunCommand("/usr/bin/python3 " + file + " '" + path + "' 2>&1");
    std::remove(file.c_str());
    return run.output + "exit=" + std::to_string(run.status);
}

}  // namespace testsupport
