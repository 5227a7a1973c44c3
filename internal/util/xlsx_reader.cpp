#include "internal/util/xlsx_reader.hpp"

#include <zip.h>

#include <charconv>
#include <cstddef>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

namespace util::xlsx {

namespace {

using domain::Fail;
using domain::Internal;
using domain::Result;

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kWorkbookRelsPart = "xl/_rels/workbook.xml.rels";
// The format's own limits; a reference beyond them is a broken file, and
// refusing it keeps a forged reference from allocating without bound.
constexpr std::size_t kMaxRows = 1048576;
constexpr std::size_t kMaxColumns = 16384;

domain::Error Err(std::string message) { return Internal("xlsx: " + std::move(message)); }

// Some writers prefix SpreadsheetML elements ("x:row"); the prefix carries no
// meaning for us, so names are compared without it.
std::string_view LocalName(std::string_view name) {
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool Is(const pugi::xml_node& node, std::string_view local) {
    return node.type() == pugi::node_element && LocalName(node.name()) == local;
}

pugi::xml_node Child(const pugi::xml_node& node, std::string_view local) {
    for (auto c : node.children()) {
        if (Is(c, local)) {
            return c;
        }
    }
    return {};
}

std::string Text(const pugi::xml_node& node) {
    std::string out;
    for (auto c : node.children()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            out += c.value();
        }
    }
    return out;
}

// A string item (<si> or <is>): plain <t>, or rich-text runs <r><t>; phonetic
// runs (<rPh>) are reading aids, not part of the value.
std::string StringItem(const pugi::xml_node& item) {
    std::string out;
    for (auto c : item.children()) {
        if (Is(c, "t")) {
            out += Text(c);
        } else if (Is(c, "r")) {
            out += Text(Child(c, "t"));
        }
    }
    return out;
}

// Turns "B12" into column 1; false when the reference has no letters or names
// a column beyond the format's limit.
bool ColumnOf(std::string_view ref, std::size_t& col) {
    std::size_t n = 0;
    std::size_t i = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
        n = n * 26 + static_cast<std::size_t>(ref[i] - 'A' + 1);
        if (n > kMaxColumns) {
            return false;
        }
    }
    if (i == 0) {
        return false;
    }
    col = n - 1;
    return true;
}

bool ParseIndex(std::string_view s, std::size_t& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Resolves a relationship target of the workbook part to a zip entry name.
std::string PartName(std::string_view target) {
    std::string joined =
        target.starts_with('/') ? std::string(target.substr(1)) : "xl/" + std::string(target);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        auto slash = joined.find('/', start);
        if (slash == std::string::npos) {
            slash = joined.size();
        }
        std::string seg = joined.substr(start, slash - start);
        if (seg == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(std::move(seg));
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) {
            out += '/';
        }
        out += p;
    }
    return out;
}

struct Sheet {
    std::string name;
    std::string part;
};

}  // namespace

struct Workbook::Impl {
    zip_t* zip = nullptr;
    std::vector<Sheet> sheets;
    std::vector<std::string> shared;

    ~Impl() {
        if (zip != nullptr) {
            zip_discard(zip);
        }
    }

    bool Has(const std::string& name) const { return zip_name_locate(zip, name.c_str(), 0) >= 0; }

    Result<std::string> Read(const std::string& name) const {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip, name.c_str(), 0, &st) != 0) {
            return Fail(Err("missing part " + name));
        }
        zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
        if (f == nullptr) {
            return Fail(Err("cannot read part " + name + ": " + zip_strerror(zip)));
        }
        std::string data;
        if ((st.valid & ZIP_STAT_SIZE) != 0) {
            data.reserve(st.size);
        }
        char buf[65536];
        zip_int64_t n = 0;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
            data.append(buf, static_cast<std::size_t>(n));
        }
        std::string why = n < 0 ? zip_file_strerror(f) : "";
        zip_fclose(f);
        if (n < 0) {
            return Fail(Err("cannot read part " + name + ": " + why));
        }
        return data;
    }

    domain::Status Load(const std::string& name, pugi::xml_document& doc) const {
        auto data = Read(name);
        if (!data) {
            return Fail(data.error());
        }
        // Whitespace-only text is a value (a cell holding " "), so keep it.
        auto res = doc.load_buffer(data->data(), data->size(),
                                   pugi::parse_default | pugi::parse_ws_pcdata);
        if (!res) {
            return Fail(Err(name + ": malformed XML: " + res.description()));
        }
        return domain::Ok();
    }

    domain::Status LoadStructure() {
        pugi::xml_document wb;
        if (!Has(std::string(kWorkbookPart))) {
            return Fail(Err("not a workbook: no " + std::string(kWorkbookPart)));
        }
        if (auto s = Load(std::string(kWorkbookPart), wb); !s) {
            return s;
        }
        pugi::xml_document rels;
        if (auto s = Load(std::string(kWorkbookRelsPart), rels); !s) {
            return s;
        }
        std::vector<std::pair<std::string, std::string>> targets;  // id, part
        std::string shared_part;
        for (auto rel : Child(rels, "Relationships").children()) {
            if (!Is(rel, "Relationship")) {
                continue;
            }
            std::string part = PartName(rel.attribute("Target").value());
            std::string_view type = rel.attribute("Type").value();
            if (type.ends_with("/sharedStrings")) {
                shared_part = part;
            }
            targets.emplace_back(rel.attribute("Id").value(), std::move(part));
        }
        for (auto s : Child(Child(wb, "workbook"), "sheets").children()) {
            if (!Is(s, "sheet")) {
                continue;
            }
            // The relationship id is the only prefixed attribute named "id".
            std::string id;
            for (auto a : s.attributes()) {
                std::string_view an = a.name();
                if (an.find(':') != std::string_view::npos && LocalName(an) == "id") {
                    id = a.value();
                }
            }
            std::string part;
            for (const auto& [tid, tpart] : targets) {
                if (tid == id) {
                    part = tpart;
                }
            }
            sheets.push_back({s.attribute("name").value(), std::move(part)});
        }
        if (shared_part.empty() && Has("xl/sharedStrings.xml")) {
            shared_part = "xl/sharedStrings.xml";
        }
        if (shared_part.empty()) {
            return domain::Ok();
        }
        pugi::xml_document sst;
        if (auto s = Load(shared_part, sst); !s) {
            return s;
        }
        for (auto si : Child(sst, "sst").children()) {
            if (Is(si, "si")) {
                shared.push_back(StringItem(si));
            }
        }
        return domain::Ok();
    }

    Result<std::string> CellValue(const pugi::xml_node& c) const {
        std::string_view type = c.attribute("t").value();
        if (type == "inlineStr") {
            return StringItem(Child(c, "is"));
        }
        std::string v = Text(Child(c, "v"));
        if (type == "s") {
            std::size_t idx = 0;
            if (!ParseIndex(v, idx) || idx >= shared.size()) {
                return Fail(Err("shared string index \"" + v + "\" out of range"));
            }
            return shared[idx];
        }
        if (type == "b") {
            if (v == "1") {
                return std::string("TRUE");
            }
            if (v == "0") {
                return std::string("FALSE");
            }
        }
        return v;
    }

    Result<Rows> ReadSheet(const Sheet& sheet) const {
        if (sheet.part.empty() || !Has(sheet.part)) {
            return Fail(Err("sheet \"" + sheet.name + "\" has no worksheet part"));
        }
        pugi::xml_document doc;
        if (auto s = Load(sheet.part, doc); !s) {
            return Fail(s.error());
        }
        Rows rows;
        std::size_t row_no = 0;  // 1-based; a row without "r" follows the previous
        for (auto r : Child(Child(doc, "worksheet"), "sheetData").children()) {
            if (!Is(r, "row")) {
                continue;
            }
            auto ra = r.attribute("r");
            if (ra) {
                std::size_t n = 0;
                if (!ParseIndex(ra.value(), n) || n == 0 || n > kMaxRows) {
                    return Fail(Err("bad row reference \"" + std::string(ra.value()) + "\""));
                }
                row_no = n;
            } else if (++row_no > kMaxRows) {
                return Fail(Err("too many rows"));
            }
            Row cells;
            std::size_t col = 0;  // 1-based, 0 before the first cell
            for (auto c : r.children()) {
                if (!Is(c, "c")) {
                    continue;
                }
                auto ca = c.attribute("r");
                if (ca) {
                    std::size_t n = 0;
                    if (!ColumnOf(ca.value(), n)) {
                        return Fail(Err("bad cell reference \"" + std::string(ca.value()) + "\""));
                    }
                    col = n + 1;
                } else if (++col > kMaxColumns) {
                    return Fail(Err("too many cells in row " + std::to_string(row_no)));
                }
                auto value = CellValue(c);
                if (!value) {
                    return Fail(value.error());
                }
                if (value->empty()) {
                    continue;  // an empty cell never lengthens its row
                }
                if (cells.size() < col) {
                    cells.resize(col);
                }
                cells[col - 1] = std::move(*value);
            }
            if (cells.empty()) {
                continue;  // an empty row is an empty vector only if a later row has values
            }
            if (rows.size() < row_no) {
                rows.resize(row_no);
            }
            rows[row_no - 1] = std::move(cells);
        }
        return rows;
    }
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Result<Workbook> Workbook::Open(const std::string& path) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (z == nullptr) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return Fail(Err("cannot open workbook: " + why));
    }
    auto impl = std::make_unique<Impl>();
    impl->zip = z;
    if (auto s = impl->LoadStructure(); !s) {
        return Fail(s.error());
    }
    return Workbook(std::move(impl));
}

Result<Rows> Workbook::FirstSheetRows() {
    if (!impl_ || impl_->zip == nullptr) {
        return Fail(Err("workbook is closed"));
    }
    if (impl_->sheets.empty()) {
        return Fail(Err("workbook has no sheet"));
    }
    return impl_->ReadSheet(impl_->sheets.front());
}

Result<Rows> Workbook::SheetRows(std::string_view name) {
    if (!impl_ || impl_->zip == nullptr) {
        return Fail(Err("workbook is closed"));
    }
    for (const auto& s : impl_->sheets) {
        if (s.name == name) {
            return impl_->ReadSheet(s);
        }
    }
    return Fail(Err("sheet \"" + std::string(name) + "\" does not exist"));
}

domain::Status Workbook::Close() {
    if (!impl_ || impl_->zip == nullptr) {
        return domain::Ok();
    }
    zip_t* z = std::exchange(impl_->zip, nullptr);
    if (zip_close(z) != 0) {
        std::string why = zip_strerror(z);
        zip_discard(z);
        return Fail(Err("cannot close workbook: " + why));
    }
    return domain::Ok();
}

}  // namespace util::xlsx
