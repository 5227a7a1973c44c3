/*
 * Reads an online document through the Google Docs client and turns its question tables into
 * records with HTML bodies, saving the embedded pictures to disk on the way. GetSoul drives the
 * work: it fetches and parses the JSON, downloads the pictures into a map from object id to stored
 * path and size, then renders the cells of each table that has the expected shape. The pictures
 * come first because the renderer looks them up in that finished map. The small JSON readers at
 * the top accept null and wrong types, so the code can walk optional parts of the document without
 * checking each step.
 */
#include "internal/helper/godoc_processing.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "internal/base/fiber.hpp"
#include "internal/component/google_client.hpp"
#include "internal/config/config.hpp"
#include "internal/util/html_escape.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/json.hpp"
#include "internal/util/strings.hpp"

namespace helper {

namespace {

namespace bj = boost::json;
using base::Internal;

// Null in gives null out, as does a value that is not an object or lacks the key, so calls can be
// nested, as in At(At(x, "a"), "b"), with one check at the end. The pointer refers into the parsed
// document and lives only as long as it does.
const bj::value* At(const bj::value* v, std::string_view key) {
    if (v == nullptr || !v->is_object()) {
        return nullptr;
    }
    return v->as_object().if_contains(key);
}

const bj::array* List(const bj::value* v, std::string_view key) {
    const bj::value* a = At(v, key);
    return a != nullptr && a->is_array() ? &a->as_array() : nullptr;
}

// A missing key, a value of another type and an empty string give the same result, so callers
// cannot tell them apart.
std::string Str(const bj::value* v, std::string_view key) {
    const bj::value* s = At(v, key);
    return s != nullptr && s->is_string() ? std::string(s->as_string()) : std::string();
}

bool Flag(const bj::value* v, std::string_view key) {
    const bj::value* b = At(v, key);
    return b != nullptr && b->is_bool() && b->as_bool();
}

// The conversion must be exact: 2.0 is read as 2, while 2.5 or a number outside the 64-bit range
// sets the error code and yields the fallback.
std::int64_t Int(const bj::value* v, std::string_view key, std::int64_t fallback) {
    const bj::value* n = At(v, key);
    if (n == nullptr || !n->is_number()) {
        return fallback;
    }
    bj::error_code ec;
    auto out = n->to_number<std::int64_t>(ec);
    return ec ? fallback : out;
}

// Takes integers as well as fractions, since the parser may hold 120 as an integer and 120.5 as a
// double.
double Real(const bj::value* v, std::string_view key) {
    const bj::value* n = At(v, key);
    if (n == nullptr || !n->is_number()) {
        return 0;
    }
    bj::error_code ec;
    auto out = n->to_number<double>(ec);
    return ec ? 0 : out;
}

std::string Trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    auto b = s.find_first_not_of(kSpace);
    // Text that is all whitespace must leave here, because the length below is computed from a
    // real start position. For "  A \n" the start and the last kept character are both index 2, so
    // the length is 2 - 2 + 1 = 1.
    if (b == std::string_view::npos) {
        return {};
    }
    return std::string(s.substr(b, s.find_last_not_of(kSpace) - b + 1));
}

// Document text is shown as typed: markup in it is escaped, line ends and
// tabs become their HTML forms.
std::string RunText(std::string_view s) {
    return util::HtmlEscaped(s, util::kEscapeApostrophe | util::kEscapeLineBreaks);
}

// The kept picture types, told from the stored bytes, never from the
// address or the reply's headers.
std::string_view PictureExtension(std::string_view b) {
    if (b.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) {
        return ".png";
    }
    if (b.starts_with("\xFF\xD8\xFF")) {
        return ".jpg";
    }
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) {
        return ".gif";
    }
    // Bytes 4 to 7 sit between the two marks and are not compared. The length test comes first
    // because substr throws when its start lies past the end.
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") {
        return ".webp";
    }
    return {};
}

// Writes the bytes under a new name; a failed write leaves no file behind.
base::Result<std::string> StorePicture(const std::string& base_dir,
                                       const std::string& dir_target,
                                       std::string_view ext,
                                       std::string_view bytes) {
    // The path relative to base_dir is what the caller gets back; the full path is used only for
    // writing here. An empty base_dir means the working directory.
    const std::string rel = util::PathJoin(dir_target, util::NewULID() + std::string(ext));
    const std::filesystem::path full =
        std::filesystem::path(base_dir.empty() ? "." : base_dir) / rel;
    std::error_code ec;
    std::filesystem::create_directories(full.parent_path(), ec);
    if (ec) {
        return Internal(ec.message());
    }
    // O_EXCL makes the open fail if the name already exists, so a stored picture is never
    // overwritten.
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return Internal("open " + full.string() + ": " + std::strerror(errno));
    }
    bool ok = true;
    // One write may take only part of the data, so the loop goes on from done: if 4 of 10 bytes
    // are taken, the next call offers the remaining 6. A call interrupted by a signal is repeated
    // from the same offset.
    for (std::size_t done = 0; ok && done < bytes.size();) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        ok = w > 0;
        done += ok ? static_cast<std::size_t>(w) : 0;
    }
    // Saved now because close and unlink may change errno before the message is built.
    const int err = errno;
    // close stands first in the condition so that it also runs after a failed write. An error from
    // close counts as a failed write too.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(full.c_str());
        return Internal("write " + full.string() + ": " + std::strerror(err));
    }
    return rel;
}

// One downloaded picture as the renderer needs it: the stored relative path and the size, already
// formatted as text.
struct Picture {
    std::string path, height, width;
};

std::string Dimension(const bj::value* size, std::string_view key) {
    const bj::value* d = At(size, key);
    if (d == nullptr) {
        return {};
    }
    // Gives two decimals followed directly by the unit: magnitude 120.5 with unit "PT" becomes
    // "120.50PT".
    return fmt::format("{:.2f}{}", Real(d, "magnitude"), Str(d, "unit"));
}

// Turns parsed document cells into HTML. It borrows the picture map and the list definitions, so
// both must outlive it; lists may be null. The methods keep their working state in local
// variables, so one renderer serves all the tables of a document.
class GodocRenderer {
public:
    GodocRenderer(const std::map<std::string, Picture>& pictures, const bj::value* lists)
        : pictures_(pictures), lists_(lists) {}

    // The cell's paragraphs, list items and nested tables. Every list item is
    // a one-item list; numbers count the items of a list within this cell.
    std::string Cell(const bj::value& cell) const {
        // Both maps are keyed by list id and start empty for each cell, so a list that runs on
        // into another cell is numbered from 1 again there.
        std::map<std::string, int> count;
        std::map<std::string, std::string> glyph;
        std::string html;
        const bj::array* content = List(&cell, "content");
        if (content == nullptr) {
            return html;
        }
        for (const auto& element : *content) {
            if (const bj::value* p = At(&element, "paragraph")) {
                const bj::value* bullet = At(p, "bullet");
                if (bullet == nullptr) {
                    html += Paragraph(*p);
                    continue;
                }
                const std::string id = Str(bullet, "listId");
                const int n = ++count[id];
                // The glyph is looked up once, at the list's first item in this cell. Only the
                // definition of the outermost nesting level is read, so deeper items get the same
                // kind of mark.
                if (n == 1) {
                    const bj::array* levels =
                        List(At(At(lists_, id), "listProperties"), "nestingLevels");
                    if (levels != nullptr && !levels->empty()) {
                        glyph[id] = Str(&(*levels)[0], "glyphType");
                    }
                }
                html += "<ul class='space-y-1'><li class='flex items-center'>";
                if (auto g = glyph.find(id); g != glyph.end()) {
                    // With "DECIMAL" the third item of a list is marked "3. "; any other glyph
                    // type, including a missing one, gives a bullet.
                    html += g->second == "DECIMAL"
                                ? fmt::format("<div class='w-4'>{}. </div><div>", n)
                                : std::string("<div class='w-4'>&#x2022;</div><div>");
                }
                html += Paragraph(*p);
                html += "</div></li></ul>";
            } else if (const bj::value* t = At(&element, "table")) {
                html += Table(*t);
            }
        }
        return html;
    }

    // Joins the runs and pictures in document order. Other kinds of element, and pictures missing
    // from the map, add nothing.
    std::string Paragraph(const bj::value& paragraph) const {
        std::string html;
        const bj::array* elements = List(&paragraph, "elements");
        if (elements == nullptr) {
            return html;
        }
        for (const auto& e : *elements) {
            if (const bj::value* run = At(&e, "textRun")) {
                // May be null for a run without a style; the readers below then report false or
                // empty and the text is written without tags.
                const bj::value* style = At(run, "textStyle");
                const bool b = Flag(style, "bold");
                const bool u = Flag(style, "underline");
                const bool i = Flag(style, "italic");
                const std::string offset = Str(style, "baselineOffset");
                const bool sub = offset == "SUBSCRIPT";
                const bool sup = offset == "SUPERSCRIPT";
                html += b ? "<b>" : "";
                html += u ? "<u>" : "";
                html += i ? "<i>" : "";
                html += sub ? "<sub>" : "";
                html += sup ? "<sup>" : "";
                html += RunText(Str(run, "content"));
                // Tags close in the reverse of the order they were opened, which keeps them
                // properly nested: a bold italic "x" gives "<b><i>x</i></b>".
                html += sup ? "</sup>" : "";
                html += sub ? "</sub>" : "";
                html += i ? "</i>" : "";
                html += u ? "</u>" : "";
                html += b ? "</b>" : "";
            } else if (const bj::value* obj = At(&e, "inlineObjectElement")) {
                if (auto it = pictures_.find(Str(obj, "inlineObjectId")); it != pictures_.end()) {
                    // Doubled braces are how fmt writes a literal brace, so the output holds the
                    // text {{.BaseURL}}, a placeholder left in the stored HTML in place of a fixed
                    // host.
                    html += fmt::format(
                        "<img src='{{{{.BaseURL}}}}/wormhole/{}' height='{}' width='{}' "
                        "alt='gambar'/>",
                        it->second.path, it->second.height, it->second.width);
                }
            }
        }
        return html;
    }

    // A nested table: only paragraphs of its cells, cells under a span
    // written once.
    std::string Table(const bj::value& table) const {
        std::string html = "<table>";
        // Holds the (row, column) places hidden by a span seen earlier. In a table of 3 rows, a
        // rowSpan of 2 at (0, 1) marks (1, 1), and that cell is skipped when its row is reached.
        std::set<std::pair<std::size_t, std::size_t>> covered;
        const bj::array* rows = List(&table, "tableRows");
        const std::size_t n_rows = rows != nullptr ? rows->size() : 0;
        for (std::size_t r = 0; r < n_rows; ++r) {
            html += "<tr>";
            const bj::array* cells = List(&(*rows)[r], "tableCells");
            const std::size_t n_cells = cells != nullptr ? cells->size() : 0;
            for (std::size_t c = 0; c < n_cells; ++c) {
                if (covered.count({r, c}) != 0) {
                    continue;
                }
                const bj::value& cell = (*cells)[c];
                const bj::value* style = At(&cell, "tableCellStyle");
                // A span Google leaves out is one cell wide, not zero.
                const std::int64_t row_span = std::max<std::int64_t>(1, Int(style, "rowSpan", 1));
                const std::int64_t col_span =
                    std::max<std::int64_t>(1, Int(style, "columnSpan", 1));
                // Marks stop at the table's edge: a span in the document
                // cannot make this set larger than the table.
                for (std::int64_t k = 1; k < row_span && r + k < n_rows; ++k) {
                    covered.insert({r + k, c});
                }
                for (std::int64_t k = 1; k < col_span && c + k < n_cells; ++k) {
                    covered.insert({r, c + k});
                }
                html += fmt::format("<td style='border: 0.5px solid' rowspan='{}' colspan='{}'>",
                                    row_span, col_span);
                // Calls Paragraph and not Cell, so list marks and tables nested deeper are left
                // out, and the recursion ends at this level.
                if (const bj::array* content = List(&cell, "content")) {
                    for (const auto& element : *content) {
                        if (const bj::value* p = At(&element, "paragraph")) {
                            html += Paragraph(*p);
                        }
                    }
                }
                html += "</td>";
            }
            html += "</tr>";
        }
        html += "</table>";
        return html;
    }

private:
    const std::map<std::string, Picture>& pictures_;
    const bj::value* lists_;
};

// The trimmed text of the first run of the cell's first paragraph.
std::string FirstText(const bj::value& cell) {
    const bj::array* content = List(&cell, "content");
    if (content == nullptr || content->empty()) {
        return {};
    }
    // If the cell opens with something other than a paragraph, or its first element is a picture,
    // the null passes through the readers and the result is empty.
    const bj::array* elements = List(At(&(*content)[0], "paragraph"), "elements");
    if (elements == nullptr || elements->empty()) {
        return {};
    }
    return Trim(Str(At(&(*elements)[0], "textRun"), "content"));
}

// The rows of a question table, or none when the table has another shape.
std::vector<const bj::array*> TemplateRows(const bj::value& table) {
    // Both the declared size and the rows actually present are checked, since callers index rows 0
    // to 4 and cells 0 and 1 without further tests. One row with fewer than two cells rejects the
    // whole table.
    if (Int(&table, "columns", 0) != 2 || Int(&table, "rows", 0) < 5) {
        return {};
    }
    const bj::array* rows = List(&table, "tableRows");
    if (rows == nullptr || rows->size() < 5) {
        return {};
    }
    std::vector<const bj::array*> out;
    for (const auto& row : *rows) {
        const bj::array* cells = List(&row, "tableCells");
        if (cells == nullptr || cells->size() < 2) {
            return {};
        }
        out.push_back(cells);
    }
    return out;
}

class godocProcessingHelper final : public domain::GodocProcessingHelper {
public:
    explicit godocProcessingHelper(std::unique_ptr<component::GoogleDocsClient> client)
        : client_(std::move(client)) {}

    // Fetching the document, building its questions and writing its media: on
    // the worker pool from a fiber.
    domain::Result<domain::SoulRead> GetSoul(const std::string& doc_id,
                                             const std::string& base_dir,
                                             const std::string& dir_target) const override {
        return base::Blocking([&]() -> domain::Result<domain::SoulRead> {
            // The client is null when Google is switched off in the configuration; the error comes
            // here, on use, and not when the helper is built.
            if (client_ == nullptr) {
                return domain::ErrGoogleInactive();
            }
            auto got = client_->GetDocument(doc_id);
            if (!got) {
                return domain::ErrDocumentUnreadable(got.error().message);
            }
            auto doc = util::json::Parse(*got);
            if (!doc) {
                return domain::ErrDocumentUnreadable(doc.error().message);
            }
            domain::SoulRead out;
            std::map<std::string, Picture> pictures;
            if (const bj::value* objects = At(&*doc, "inlineObjects");
                objects && objects->is_object()) {
                for (const auto& [id, object] : objects->as_object()) {
                    const bj::value* embedded =
                        At(At(&object, "inlineObjectProperties"), "embeddedObject");
                    const bj::value* image = At(embedded, "imageProperties");
                    if (image == nullptr) {
                        continue;
                    }
                    auto path = Download(Str(image, "contentUri"), base_dir, dir_target);
                    // A picture that cannot be fetched, typed or stored does not stop the import:
                    // its id stays out of the map, and Paragraph then writes no image for it.
                    if (!path) {
                        continue;
                    }
                    const bj::value* size = At(embedded, "size");
                    pictures[std::string(id)] = {*path, size ? Dimension(size, "height") : "",
                                                 size ? Dimension(size, "width") : ""};
                    // Lists the files written, including those of pictures that no question table
                    // shows.
                    out.stored.push_back(*path);
                }
            }
            GodocRenderer render(pictures, At(&*doc, "lists"));
            const bj::array* content = List(At(&*doc, "body"), "content");
            if (content == nullptr) {
                return out;
            }
            for (const auto& element : *content) {
                const bj::value* table = At(&element, "table");
                if (table == nullptr) {
                    continue;
                }
                auto rows = TemplateRows(*table);
                if (rows.empty()) {
                    continue;
                }
                // The second column of rows 0 to 3 gives plain text and that of row 4 the
                // question's HTML. Rows from 5 on are the options, label first, so a table of 8
                // rows has 3 options and one of 5 rows has none.
                dto::Soul s;
                s.ts = FirstText((*rows[0])[1]);
                s.kd = FirstText((*rows[1])[1]);
                s.kj = FirstText((*rows[2])[1]);
                s.abs = FirstText((*rows[3])[1]);
                s.qs = render.Cell((*rows[4])[1]);
                for (std::size_t r = 5; r < rows.size(); ++r) {
                    s.ops.push_back({FirstText((*rows[r])[0]), render.Cell((*rows[r])[1])});
                }
                out.souls.push_back(std::move(s));
            }
            return out;
        });
    }

private:
    // One GET; the bytes are typed before anything is written.
    base::Result<std::string> Download(const std::string& url,
                                       const std::string& base_dir,
                                       const std::string& dir_target) const {
        auto bytes = client_->GetPicture(url);
        if (!bytes) {
            return bytes.error();
        }
        const std::string_view ext = PictureExtension(*bytes);
        if (ext.empty()) {
            return domain::ErrPictureType();
        }
        return StorePicture(base_dir, dir_target, ext, *bytes);
    }

    std::unique_ptr<component::GoogleDocsClient> client_;
};

}  // namespace

domain::Result<std::unique_ptr<domain::GodocProcessingHelper>> NewGodocProcessing(
    const config::Config& cfg) {
    std::unique_ptr<component::GoogleDocsClient> client;
    // When inactive, the key file is not opened and the helper is still created, with a null
    // client.
    if (cfg.Google.Active) {
        std::ifstream in(cfg.Google.CredentialJson, std::ios::binary);
        if (!in) {
            return Internal("open " + cfg.Google.CredentialJson + ": " + std::strerror(errno));
        }
        component::GoogleSettings s;
        s.key_json.assign(std::istreambuf_iterator<char>(in), {});
        s.token_url = cfg.Google.TokenURL;
        s.doc_base_url = cfg.Google.DocBaseURL;
        auto made = component::NewGoogleDocsClient(std::move(s));
        if (!made) {
            return made.error();
        }
        client = std::move(*made);
    }
    std::unique_ptr<domain::GodocProcessingHelper> h =
        std::make_unique<godocProcessingHelper>(std::move(client));
    return h;
}

}  // namespace helper
