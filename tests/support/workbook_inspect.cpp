/*
 * Unpacks a workbook's zip parts and resolves their cross-references into plain structs that a
 * test can compare by value. InspectWorkbook builds its lookup lists first, shared strings and
 * then styles, since cells hold only indexes into them. It then follows each sheet's relationship
 * id to its part and fills one SheetView per sheet. A required part that is missing or unparsable
 * is recorded as a test failure and ends the inspection with nullopt, so no half-filled view is
 * returned.
 */
#include "tests/support/workbook_inspect.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <pugixml.hpp>

namespace testsupport {

namespace {

// Gives nullopt only when the entry cannot be opened, so a caller can tell an absent part from an
// empty one. The entry is read in chunks until zip_fread returns zero or less.
std::optional<std::string> Part(zip_t* z, const std::string& name) {
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    if (f == nullptr) {
        return std::nullopt;
    }
    std::string out;
    char buf[8192];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<std::size_t>(n));
    }
    zip_fclose(f);
    return out;
}

// ADD_FAILURE records the failure but does not leave the function, so the caller has to return by
// itself when this gives false.
bool Load(pugi::xml_document& doc, const std::optional<std::string>& xml, const std::string& what) {
    if (!xml) {
        ADD_FAILURE() << "workbook part missing: " << what;
        return false;
    }
    if (!doc.load_buffer(xml->data(), xml->size())) {
        ADD_FAILURE() << "workbook part unreadable: " << what;
        return false;
    }
    return true;
}

// "FFC7FFCC" -> "C7FFCC".
std::string Rgb(const char* argb) {
    // Only an eight-digit value loses its first two digits, the alpha. Six digits stay whole, and
    // the empty string of a missing attribute stays empty.
    std::string s = argb;
    if (s.size() == 8) {
        s = s.substr(2);
    }
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// Text is either one t element or, when parts of it are formatted differently, a series of r runs.
// The runs are joined in order, so "ab" and "cd" read as "abcd" and their formatting is dropped.
std::string InlineText(const pugi::xml_node& si) {
    if (auto t = si.child("t")) {
        return t.text().get();
    }
    std::string out;
    for (auto r : si.children("r")) {
        out += r.child("t").text().get();
    }
    return out;
}

// One cellXfs entry with its fill, border and format ids already looked up, so that a cell or
// column needs only its style index.
struct XfView {
    std::string num_format;  // "" for General
    std::string fill;
    int rotation = 0;
    bool border = false;
    std::string border_rgb;
};

}  // namespace

const CellView& SheetView::At(const std::string& ref) const {
    // Static, so that the reference returned for an absent cell stays valid after the call.
    static const CellView kEmpty;
    auto it = cells.find(ref);
    return it == cells.end() ? kEmpty : it->second;
}

std::optional<double> SheetView::Width(int col) const {
    auto it = widths.find(col);
    if (it == widths.end()) {
        return std::nullopt;
    }
    return it->second;
}

// The pointer goes into sheets, so it is valid only while the WorkbookView lives and that vector
// is unchanged.
const SheetView* WorkbookView::Sheet(const std::string& name) const {
    for (const auto& s : sheets) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

std::string ColumnName(int col) {
    std::string out;
    // Column letters have no zero digit, hence the n - 1 in both places. For col 27, n is 28: 27 %
    // 26 = 1 gives "B", then n = 27 / 26 = 1 gives "A" in front, so "AB".
    for (int n = col + 1; n > 0; n = (n - 1) / 26) {
        out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return out;
}

double StoredWidth(double chars) {
    // Counts seven pixels to a character plus five of padding, then cuts to 1/256 of a character.
    // For 10 characters that is 75 pixels, 75 / 7 * 256 = 2742.86, cut to 2742, so 10.7109375.
    const double px = std::floor(chars * 7 + 0.5) + 5;
    return std::floor(px / 7 * 256) / 256;
}

std::optional<WorkbookView> InspectWorkbook(const std::string& path) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (z == nullptr) {
        ADD_FAILURE() << "not a zip archive: " << path;
        return std::nullopt;
    }
    // Closes the archive on every return below. zip_discard drops the handle without writing
    // anything back.
    struct Closer {
        zip_t* z;
        ~Closer() { zip_discard(z); }
    } closer{z};

    std::vector<std::string> shared;
    // The one part that may be absent without a failure: a workbook with no shared strings need
    // not have it. If present, it must still parse.
    if (auto sst = Part(z, "xl/sharedStrings.xml")) {
        pugi::xml_document doc;
        if (!Load(doc, sst, "sharedStrings")) {
            return std::nullopt;
        }
        for (auto si : doc.child("sst").children("si")) {
            shared.push_back(InlineText(si));
        }
    }

    pugi::xml_document styles;
    if (!Load(styles, Part(z, "xl/styles.xml"), "styles")) {
        return std::nullopt;
    }
    auto ss = styles.child("styleSheet");
    std::vector<std::string> fills;
    for (auto f : ss.child("fills").children("fill")) {
        auto p = f.child("patternFill");
        std::string solid = p.attribute("patternType").value();
        // A fill that is not solid still gets an entry, because fillId is a position in this list
        // and a skipped one would shift all later ids.
        fills.push_back(solid == "solid" ? Rgb(p.child("fgColor").attribute("rgb").value()) : "");
    }
    struct BorderView {
        bool all = false;
        std::string rgb;
    };
    std::vector<BorderView> borders;
    for (auto b : ss.child("borders").children("border")) {
        BorderView v;
        // Starts true and is cleared by the first side that is not thin. A missing side reads as
        // an empty style and so clears it too.
        v.all = true;
        for (const char* side : {"left", "right", "top", "bottom"}) {
            if (std::string(b.child(side).attribute("style").value()) != "thin") {
                v.all = false;
            }
        }
        if (auto c = b.child("left").child("color").attribute("rgb")) {
            v.rgb = Rgb(c.value());
        }
        borders.push_back(v);
    }
    // The built-in formats a writer may name by id alone, as far as used here.
    std::map<unsigned, std::string> num_formats = {{1, "0"}, {2, "0.00"}, {49, "@"}};
    // The file's own codes are added after the built-in ones, so a definition that reuses an id
    // replaces the entry above.
    for (auto f : ss.child("numFmts").children("numFmt")) {
        num_formats[f.attribute("numFmtId").as_uint()] = f.attribute("formatCode").value();
    }
    std::vector<XfView> xfs;
    // Needs fills, borders and num_formats complete. An id found in none of them leaves the field
    // at its default, which is how General ends up as an empty format.
    for (auto xf : ss.child("cellXfs").children("xf")) {
        XfView v;
        if (auto it = num_formats.find(xf.attribute("numFmtId").as_uint());
            it != num_formats.end()) {
            v.num_format = it->second;
        }
        auto fill = xf.attribute("fillId").as_uint();
        auto border = xf.attribute("borderId").as_uint();
        if (fill < fills.size()) {
            v.fill = fills[fill];
        }
        if (border < borders.size()) {
            v.border = borders[border].all;
            v.border_rgb = borders[border].rgb;
        }
        v.rotation = xf.child("alignment").attribute("textRotation").as_int();
        xfs.push_back(v);
    }

    pugi::xml_document book;
    if (!Load(book, Part(z, "xl/workbook.xml"), "workbook")) {
        return std::nullopt;
    }
    pugi::xml_document rels;
    if (!Load(rels, Part(z, "xl/_rels/workbook.xml.rels"), "workbook rels")) {
        return std::nullopt;
    }
    // Sheets name their part only through a relationship id. A target such as
    // "worksheets/sheet1.xml" is relative to xl/, which is put in front when the part is opened.
    std::map<std::string, std::string> targets;
    for (auto r : rels.child("Relationships").children("Relationship")) {
        targets[r.attribute("Id").value()] = r.attribute("Target").value();
    }
    WorkbookView view;
    view.active = book.child("workbook")
                      .child("bookViews")
                      .child("workbookView")
                      .attribute("activeTab")
                      .as_int(0);
    for (auto s : book.child("workbook").child("sheets").children("sheet")) {
        SheetView sv;
        sv.name = s.attribute("name").value();
        // An unknown id yields an empty target, so the Load below reports a missing part instead
        // of reading a wrong sheet.
        const std::string target = targets[s.attribute("r:id").value()];
        pugi::xml_document sheet;
        if (!Load(sheet, Part(z, "xl/" + target), target)) {
            return std::nullopt;
        }
        auto ws = sheet.child("worksheet");
        sv.selected =
            ws.child("sheetViews").child("sheetView").attribute("tabSelected").as_int(0) == 1;
        for (auto col : ws.child("cols").children("col")) {
            const auto xf = col.attribute("style").as_uint(0);
            const std::string format = xf < xfs.size() ? xfs[xf].num_format : "";
            // One col element covers the inclusive 1-based range min to max, while the maps are
            // 0-based: min 2 and max 4 fill keys 1, 2 and 3.
            for (int c = col.attribute("min").as_int(); c <= col.attribute("max").as_int(); ++c) {
                sv.widths[c - 1] = col.attribute("width").as_double();
                if (!format.empty()) {
                    sv.column_formats[c - 1] = format;
                }
            }
        }
        for (auto row : ws.child("sheetData").children("row")) {
            // Rows count even when they hold no cells, for example one stored only for its height.
            sv.last_row = std::max(sv.last_row, row.attribute("r").as_int());
            // Only heights marked as set explicitly are kept, so a row without an entry in heights
            // has no fixed height.
            if (row.attribute("customHeight").as_int(0) == 1) {
                sv.heights[row.attribute("r").as_int()] = row.attribute("ht").as_double();
            }
            for (auto c : row.children("c")) {
                CellView cv;
                const std::string type = c.attribute("t").value();
                if (type == "s") {
                    // For type "s" the v element holds an index into shared, not the text itself.
                    // An index past the end gives an empty value.
                    auto i = c.child("v").text().as_uint();
                    cv.value = i < shared.size() ? shared[i] : "";
                } else if (type == "inlineStr") {
                    cv.value = InlineText(c.child("is"));
                } else {
                    cv.value = c.child("v").text().get();
                    // Other types, such as formula strings or booleans, also keep their v text but
                    // are not marked as numbers.
                    cv.number = type.empty() || type == "n";
                }
                // A cell without an s attribute uses style 0, so it takes on whatever the first
                // cellXfs entry defines.
                auto xf = c.attribute("s").as_uint(0);
                if (xf < xfs.size()) {
                    cv.fill = xfs[xf].fill;
                    cv.rotation = xfs[xf].rotation;
                    cv.border = xfs[xf].border;
                    cv.border_rgb = xfs[xf].border_rgb;
                }
                sv.cells[c.attribute("r").value()] = cv;
            }
        }
        for (auto m : ws.child("mergeCells").children("mergeCell")) {
            sv.merges.push_back(m.attribute("ref").value());
        }
        view.sheets.push_back(std::move(sv));
    }
    return view;
}

}  // namespace testsupport
