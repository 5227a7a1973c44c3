#include "internal/util/xlsx_reader.hpp"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/errors.hpp"
#include "internal/base/fiber.hpp"

namespace util::xlsx {

struct SharedStrings {
    std::deque<std::string> texts;          // never move, so items can point into it
    std::vector<const std::string*> items;  // by index; empty items share one text
};

// A sheet the workbook lists. Not file-local like the rest: the workbook's
// own state, which its header names, keeps a list of them.
struct Sheet {
    std::string name;
    std::string part;
};

namespace {
using base::Result;

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kWorkbookRelsPart = "xl/_rels/workbook.xml.rels";
// The format's own limits; a reference beyond them is a broken file, and
// refusing it keeps a forged reference from allocating without bound.
constexpr std::size_t kMaxRows = 1048576;
constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kChunkBytes = 65536;

const std::string kEmpty;
const std::string kTrue = "TRUE";
const std::string kFalse = "FALSE";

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

}  // namespace

// Element names from the document root down to the current element, without
// namespace prefixes: some writers prefix SpreadsheetML elements ("x:row") and
// the prefix carries no meaning for us. The names live in the parser's
// dictionary for the whole parse.
using Path = std::vector<std::string_view>;

struct Attr {
    std::string_view prefix;  // empty when unprefixed
    std::string_view local;
    std::string_view value;
};
using Attrs = std::vector<Attr>;

// An unprefixed attribute, as the format writes its own.
std::optional<std::string_view> Attribute(const Attrs& attrs, std::string_view local) {
    for (const auto& a : attrs) {
        if (a.prefix.empty() && a.local == local) {
            return a.value;
        }
    }
    return std::nullopt;
}

bool At(const Path& path, std::initializer_list<std::string_view> want) {
    return path.size() == want.size() && std::equal(want.begin(), want.end(), path.begin());
}

bool Under(const Path& path, std::initializer_list<std::string_view> want) {
    return path.size() > want.size() && std::equal(want.begin(), want.end(), path.begin());
}

// What a part's reader does with the parse, event by event. Setting `error`
// stops the parse.
class XmlEvents {
public:
    virtual ~XmlEvents() = default;
    virtual void Start(const Path& path, const Attrs& attrs) = 0;
    virtual void End(const Path& path) = 0;
    virtual void Text(const Path& path, std::string_view text) = 0;

    std::optional<base::Error> error;
};

namespace {

struct ParseState {
    xmlParserCtxtPtr ctxt = nullptr;
    XmlEvents* events = nullptr;
    const std::string* part = nullptr;
    Path path;
    Attrs attrs;
};

std::string_view View(const xmlChar* s) {
    return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

void StopIfFailed(ParseState& st) {
    if (st.events->error) {
        xmlStopParser(st.ctxt);
    }
}

void OnStart(void* ctx,
             const xmlChar* local,
             const xmlChar* /*prefix*/,
             const xmlChar* /*uri*/,
             int /*nb_namespaces*/,
             const xmlChar** /*namespaces*/,
             int nb_attributes,
             int /*nb_defaulted*/,
             const xmlChar** attributes) {
    auto& st = *static_cast<ParseState*>(ctx);
    st.path.push_back(View(local));
    st.attrs.clear();
    for (int i = 0; i < nb_attributes; ++i) {
        const xmlChar** a = attributes + 5 * i;
        st.attrs.push_back({View(a[1]), View(a[0]),
                            std::string_view(reinterpret_cast<const char*>(a[3]),
                                             static_cast<std::size_t>(a[4] - a[3]))});
    }
    st.events->Start(st.path, st.attrs);
    StopIfFailed(st);
}

void OnEnd(void* ctx, const xmlChar* /*local*/, const xmlChar* /*prefix*/, const xmlChar* /*uri*/) {
    auto& st = *static_cast<ParseState*>(ctx);
    st.events->End(st.path);
    st.path.pop_back();
    StopIfFailed(st);
}

void OnText(void* ctx, const xmlChar* text, int len) {
    auto& st = *static_cast<ParseState*>(ctx);
    if (st.path.empty()) {
        return;
    }
    st.events->Text(st.path, std::string_view(reinterpret_cast<const char*>(text),
                                              static_cast<std::size_t>(len)));
    StopIfFailed(st);
}

// The format has no use for a document type, and refusing it before its
// internal subset is read leaves no entity for the parser to expand.
void OnDoctype(void* ctx, const xmlChar* /*name*/, const xmlChar* /*id*/, const xmlChar* /*uri*/) {
    auto& st = *static_cast<ParseState*>(ctx);
    st.events->error = base::ErrXlsxDoctype(*st.part);
    xmlStopParser(st.ctxt);
}

// Errors are read from the context once the parse ends; libxml2 would
// otherwise print them on stderr.
void OnError(void* /*ctx*/, xmlError* /*error*/) {}

xmlSAXHandler MakeHandler() {
    xmlSAXHandler h{};
    h.initialized = XML_SAX2_MAGIC;
    h.startElementNs = OnStart;
    h.endElementNs = OnEnd;
    h.characters = OnText;
    // Whitespace-only text is a value (a cell holding " "), so it is kept.
    h.ignorableWhitespace = OnText;
    h.cdataBlock = OnText;
    h.internalSubset = OnDoctype;
    h.serror = OnError;
    return h;
}

struct CtxtFree {
    void operator()(xmlParserCtxtPtr c) const { xmlFreeParserCtxt(c); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string LastError(xmlParserCtxtPtr ctxt) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    std::string why = e != nullptr && e->message != nullptr ? e->message : "not well-formed";
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) {
        why.pop_back();
    }
    return why;
}

// Parses one part as libzip decompresses it, so no part is ever held whole;
// a part past kMaxPartBytes is refused, by its recorded size or by its count.
base::Status Stream(zip_t* zip, const std::string& part, XmlEvents& events) {
    static const bool kInitialised = (xmlInitParser(), true);
    (void)kInitialised;
    static const xmlSAXHandler kHandler = MakeHandler();

    zip_stat_t zs;
    zip_stat_init(&zs);
    if (zip_stat(zip, part.c_str(), 0, &zs) != 0) {
        return base::ErrXlsxMissingPart(part);
    }
    if ((zs.valid & ZIP_STAT_SIZE) != 0 && zs.size > kMaxPartBytes) {
        return base::ErrXlsxTooLarge();
    }
    std::unique_ptr<zip_file_t, ZipFileClose> f(zip_fopen(zip, part.c_str(), 0));
    if (!f) {
        return base::ErrXlsxUnreadablePart(part, zip_strerror(zip));
    }
    std::vector<char> buf(kChunkBytes);
    std::uint64_t total = 0;
    auto read = [&]() -> Result<std::size_t> {
        zip_int64_t n = zip_fread(f.get(), buf.data(), buf.size());
        if (n < 0) {
            return base::ErrXlsxUnreadablePart(part, zip_file_strerror(f.get()));
        }
        total += static_cast<std::uint64_t>(n);
        if (total > kMaxPartBytes) {
            return base::ErrXlsxTooLarge();
        }
        return static_cast<std::size_t>(n);
    };

    // The first bytes go in with the context so it can tell the encoding.
    auto n = read();
    if (!n) {
        return n.error();
    }
    ParseState st;
    st.events = &events;
    st.part = &part;
    // The handler is copied into the context, which may change its copy.
    xmlSAXHandler handler = kHandler;
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(
        xmlCreatePushParserCtxt(&handler, &st, buf.data(), static_cast<int>(*n), part.c_str()));
    if (!ctxt) {
        return base::ErrXlsxNoParser(part);
    }
    st.ctxt = ctxt.get();
    // Entities are only the predefined ones and character references (no
    // document type is accepted); replacing them gives decoded attribute values.
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NOENT | XML_PARSE_NONET);
    while (*n > 0 && !events.error && ctxt->wellFormed != 0) {
        n = read();
        if (!n) {
            return n.error();
        }
        xmlParseChunk(ctxt.get(), buf.data(), static_cast<int>(*n), 0);
    }
    if (!events.error && ctxt->wellFormed != 0) {
        xmlParseChunk(ctxt.get(), nullptr, 0, 1);
    }
    if (events.error) {
        return *events.error;
    }
    if (ctxt->wellFormed == 0) {
        return base::ErrXlsxMalformed(part, LastError(ctxt.get()));
    }
    return base::Ok();
}

// A string item (<si> or <is>): plain <t>, or rich-text runs <r><t>; phonetic
// runs (<rPh>) are reading aids, not part of the value. The item element is
// path[item_depth - 1].
bool InStringItemText(const Path& path, std::size_t item_depth) {
    if (path.size() == item_depth + 1) {
        return path.back() == "t";
    }
    return path.size() == item_depth + 2 && path[item_depth] == "r" && path.back() == "t";
}

class RelsReader final : public XmlEvents {
public:
    void Start(const Path& path, const Attrs& attrs) override {
        if (!At(path, {"Relationships", "Relationship"})) {
            return;
        }
        std::string part = PartName(Attribute(attrs, "Target").value_or(""));
        if (Attribute(attrs, "Type").value_or("").ends_with("/sharedStrings")) {
            shared_part = part;
        }
        targets.emplace_back(std::string(Attribute(attrs, "Id").value_or("")), std::move(part));
    }
    void End(const Path&) override {}
    void Text(const Path&, std::string_view) override {}

    std::vector<std::pair<std::string, std::string>> targets;  // id, part
    std::string shared_part;
};

class WorkbookReader final : public XmlEvents {
public:
    void Start(const Path& path, const Attrs& attrs) override {
        if (!At(path, {"workbook", "sheets", "sheet"})) {
            return;
        }
        // The relationship id is the only prefixed attribute named "id".
        std::string id;
        for (const auto& a : attrs) {
            if (!a.prefix.empty() && a.local == "id") {
                id = a.value;
            }
        }
        sheets.push_back({std::string(Attribute(attrs, "name").value_or("")), std::move(id)});
    }
    void End(const Path&) override {}
    void Text(const Path&, std::string_view) override {}

    std::vector<Sheet> sheets;  // part holds the relationship id until resolved
};

class SharedStringsReader final : public XmlEvents {
public:
    explicit SharedStringsReader(SharedStrings& out) : out_(out) {}

    void Start(const Path& path, const Attrs&) override {
        if (At(path, {"sst", "si"})) {
            item_.clear();
        }
    }
    void End(const Path& path) override {
        if (!At(path, {"sst", "si"})) {
            return;
        }
        if (item_.empty()) {
            out_.items.push_back(&kEmpty);
            return;
        }
        out_.texts.push_back(std::move(item_));
        out_.items.push_back(&out_.texts.back());
        item_.clear();
    }
    void Text(const Path& path, std::string_view text) override {
        if (Under(path, {"sst", "si"}) && InStringItemText(path, 2)) {
            item_ += text;
        }
    }

private:
    SharedStrings& out_;
    std::string item_;
};

}  // namespace

class SheetReader final : public XmlEvents {
public:
    explicit SheetReader(std::shared_ptr<const SharedStrings> shared) : shared_(*shared) {
        rows_.shared_ = std::move(shared);
    }

    void Start(const Path& path, const Attrs& attrs) override {
        if (At(path, {"worksheet", "sheetData", "row"})) {
            StartRow(attrs);
        } else if (At(path, {"worksheet", "sheetData", "row", "c"})) {
            StartCell(attrs);
        }
    }

    void End(const Path& path) override {
        if (At(path, {"worksheet", "sheetData", "row", "c"})) {
            EndCell();
        } else if (At(path, {"worksheet", "sheetData", "row"})) {
            EndRow();
        }
    }

    void Text(const Path& path, std::string_view text) override {
        if (!Under(path, {"worksheet", "sheetData", "row", "c"})) {
            return;
        }
        if (path.size() == 5 && path[4] == "v") {
            value_ += text;
        } else if (path[4] == "is" && InStringItemText(path, 5)) {
            inline_ += text;
        }
    }

    Rows Take() && {
        // Rows stored without values after the last value are no part of the
        // data: they are formatting.
        while (!rows_.rows_.empty() && rows_.rows_.back().empty()) {
            rows_.rows_.pop_back();
        }
        return std::move(rows_);
    }

private:
    void StartRow(const Attrs& attrs) {
        if (auto ra = Attribute(attrs, "r")) {
            std::size_t n = 0;
            if (!ParseIndex(*ra, n) || n == 0 || n > kMaxRows) {
                error = base::ErrXlsxRowRef(*ra);
                return;
            }
            row_no_ = n;
        } else if (++row_no_ > kMaxRows) {
            error = base::ErrXlsxTooManyRows();
            return;
        }
        cells_.clear();
        col_ = 0;
        stored_ = 0;
    }

    void StartCell(const Attrs& attrs) {
        if (auto ca = Attribute(attrs, "r")) {
            std::size_t n = 0;
            if (!ColumnOf(*ca, n)) {
                error = base::ErrXlsxCellRef(*ca);
                return;
            }
            col_ = n + 1;
        } else if (++col_ > kMaxColumns) {
            error = base::ErrXlsxTooManyCells(row_no_);
            return;
        }
        stored_ = std::max(stored_, col_);
        type_ = Attribute(attrs, "t").value_or("");
        value_.clear();
        inline_.clear();
    }

    void EndCell() {
        const std::string* value = nullptr;
        if (type_ == "inlineStr") {
            value = Own(std::move(inline_));
        } else if (type_ == "s") {
            std::size_t idx = 0;
            if (!ParseIndex(value_, idx) || idx >= shared_.items.size()) {
                error = base::ErrXlsxSharedString(value_);
                return;
            }
            value = shared_.items[idx];
        } else if (type_ == "b" && value_ == "1") {
            value = &kTrue;
        } else if (type_ == "b" && value_ == "0") {
            value = &kFalse;
        } else {
            value = Own(std::move(value_));
        }
        value_.clear();
        inline_.clear();
        if (value->empty()) {
            return;  // an empty cell never lengthens its row
        }
        cells_.push_back({static_cast<std::uint32_t>(col_ - 1), value});
    }

    void EndRow() {
        if (cells_.empty()) {
            // Kept (until Take) only for the count of its stored cells, and
            // only where a later value could still make it part of the data.
            if (stored_ == 0 || row_no_ > kMaxSheetRows) {
                return;
            }
            if (rows_.rows_.size() < row_no_) {
                rows_.rows_.resize(row_no_);
            }
            rows_.rows_[row_no_ - 1].stored_ = static_cast<std::uint32_t>(stored_);
            return;
        }
        if (row_no_ > kMaxSheetRows) {
            error = base::ErrXlsxTooLarge();
            return;
        }
        // Cells come in column order from every writer we know; a file that
        // repeats or reorders them is sorted once here, the later value of a
        // repeated cell winning, as it would when overwriting in place.
        auto by_col = [](const Row::Cell& a, const Row::Cell& b) { return a.col < b.col; };
        if (!std::is_sorted(
                cells_.begin(), cells_.end(),
                [](const Row::Cell& a, const Row::Cell& b) { return a.col <= b.col; })) {
            std::stable_sort(cells_.begin(), cells_.end(), by_col);
            std::vector<Row::Cell> unique;
            for (const auto& c : cells_) {
                if (!unique.empty() && unique.back().col == c.col) {
                    unique.back() = c;
                } else {
                    unique.push_back(c);
                }
            }
            cells_ = std::move(unique);
        }
        if (rows_.rows_.size() < row_no_) {
            rows_.rows_.resize(row_no_);
        }
        // Copied at its exact size: the scratch vector's spare room would
        // otherwise stay with every row.
        rows_.rows_[row_no_ - 1].cells_ = std::vector<Row::Cell>(cells_.begin(), cells_.end());
        rows_.rows_[row_no_ - 1].stored_ = static_cast<std::uint32_t>(stored_);
    }

    const std::string* Own(std::string text) {
        if (text.empty()) {
            return &kEmpty;
        }
        rows_.texts_.push_back(std::move(text));
        return &rows_.texts_.back();
    }

    const SharedStrings& shared_;
    Rows rows_;
    std::size_t row_no_ = 0;  // 1-based; a row without "r" follows the previous
    std::size_t col_ = 0;     // 1-based, 0 before the first cell
    std::size_t stored_ = 0;  // 1-based column of the row's last stored cell
    std::vector<Row::Cell> cells_;
    std::string type_;
    std::string value_;   // text of <v>
    std::string inline_;  // text of <is>
};

const std::string& Row::operator[](std::size_t col) const {
    auto it = std::lower_bound(cells_.begin(), cells_.end(), col,
                               [](const Cell& c, std::size_t k) { return c.col < k; });
    if (it == cells_.end() || it->col != col) {
        return kEmpty;
    }
    return *it->value;
}

struct Workbook::Impl {
    zip_t* zip = nullptr;
    std::vector<Sheet> sheets;
    std::shared_ptr<const SharedStrings> shared = std::make_shared<SharedStrings>();

    ~Impl() {
        if (zip != nullptr) {
            zip_discard(zip);
        }
    }

    bool Has(const std::string& name) const { return zip_name_locate(zip, name.c_str(), 0) >= 0; }

    base::Status LoadStructure() {
        if (!Has(std::string(kWorkbookPart))) {
            return base::ErrXlsxNotWorkbook(kWorkbookPart);
        }
        WorkbookReader wb;
        if (auto s = Stream(zip, std::string(kWorkbookPart), wb); !s) {
            return s;
        }
        RelsReader rels;
        if (auto s = Stream(zip, std::string(kWorkbookRelsPart), rels); !s) {
            return s;
        }
        for (auto& s : wb.sheets) {
            std::string part;
            for (const auto& [tid, tpart] : rels.targets) {
                if (tid == s.part) {
                    part = tpart;
                }
            }
            s.part = std::move(part);
        }
        sheets = std::move(wb.sheets);
        std::string shared_part = rels.shared_part;
        if (shared_part.empty() && Has("xl/sharedStrings.xml")) {
            shared_part = "xl/sharedStrings.xml";
        }
        if (shared_part.empty()) {
            return base::Ok();
        }
        auto strings = std::make_shared<SharedStrings>();
        SharedStringsReader reader(*strings);
        if (auto s = Stream(zip, shared_part, reader); !s) {
            return s;
        }
        shared = std::move(strings);
        return base::Ok();
    }

    Result<Rows> ReadSheet(const Sheet& sheet) const {
        if (sheet.part.empty() || !Has(sheet.part)) {
            return base::ErrXlsxNoWorksheetPart(sheet.name);
        }
        SheetReader reader(shared);
        if (auto s = Stream(zip, sheet.part, reader); !s) {
            return s.error();
        }
        return std::move(reader).Take();
    }
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

// Opening and reading a sheet read the file and decompress and parse its
// parts: in a fiber that runs on the worker pool.
Result<Workbook> Workbook::Open(const std::string& path) {
    return base::Blocking([&] { return OpenHere(path); });
}

Result<Workbook> Workbook::OpenHere(const std::string& path) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (z == nullptr) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return base::ErrXlsxOpen(why);
    }
    auto impl = std::make_unique<Impl>();
    impl->zip = z;
    if (auto s = impl->LoadStructure(); !s) {
        return s.error();
    }
    return Workbook(std::move(impl));
}

Result<Rows> Workbook::FirstSheetRows() {
    if (!impl_ || impl_->zip == nullptr) {
        return base::ErrXlsxReaderClosed();
    }
    if (impl_->sheets.empty()) {
        return base::ErrXlsxNoSheets();
    }
    return base::Blocking([&] { return impl_->ReadSheet(impl_->sheets.front()); });
}

Result<Rows> Workbook::SheetRows(std::string_view name) {
    if (!impl_ || impl_->zip == nullptr) {
        return base::ErrXlsxReaderClosed();
    }
    for (const auto& s : impl_->sheets) {
        if (s.name == name) {
            return base::Blocking([&] { return impl_->ReadSheet(s); });
        }
    }
    return base::ErrXlsxSheetMissing(name);
}

base::Status Workbook::Close() {
    if (!impl_ || impl_->zip == nullptr) {
        return base::Ok();
    }
    zip_t* z = std::exchange(impl_->zip, nullptr);
    if (base::Blocking([z] { return zip_close(z); }) != 0) {
        std::string why = zip_strerror(z);
        zip_discard(z);
        return base::ErrXlsxClose(why);
    }
    return base::Ok();
}

}  // namespace util::xlsx
