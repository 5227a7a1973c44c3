/*
 * Reads a question template from a Word archive and returns one dto::Soul per table in the
 * document body, with question and options as HTML. GetSoul makes one pass over the archive to
 * store the pictures and remember where the two XML parts are, then parses them, joins
 * relationship ids to stored pictures and walks the tables. The functions at the top find XML
 * nodes by local name, and Renderer turns a cell into HTML, calling itself for nested tables. The
 * pictures have to be stored and the relationships joined before rendering starts, because
 * Renderer looks up each picture by its relationship id.
 */
#include "internal/helper/word_processing.hpp"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <pugixml.hpp>

#include "internal/base/fiber.hpp"
#include "internal/helper/import_archive.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/html_escape.hpp"

namespace helper {

namespace {

// Compared with Extension(name), so the entries carry the leading dot.
constexpr std::string_view kWordPictures[] = {".svg", ".png", ".jpg", ".jpeg", ".gif"};
constexpr std::string_view kDocumentPart = "word/document.xml";
constexpr std::string_view kRelsPart = "word/_rels/document.xml.rels";
// Sizes in the drawing markup are in EMU; a cx of 1270000 divided by this gives a width of 100.
constexpr long kEmuPerPoint = 12700;

// Drops the namespace prefix, so "w:tbl" and "tbl" both read as "tbl". The result points into the
// given name and holds only as long as that does.
std::string_view Local(const char* name) {
    std::string_view n(name);
    auto colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Gives an empty node when nothing matches. In pugixml an empty node has no children and no
// attributes, so calls can be nested without a check at each level: one missing step makes the
// whole chain empty.
pugi::xml_node Child(pugi::xml_node n, std::string_view name) {
    for (auto c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && Local(c.name()) == name) {
            return c;
        }
    }
    return {};
}

// Direct children in document order, not descendants. GetSoul relies on this: a table nested in a
// cell is not taken for a question of its own.
std::vector<pugi::xml_node> Children(pugi::xml_node n, std::string_view name) {
    std::vector<pugi::xml_node> out;
    for (auto c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && Local(c.name()) == name) {
            out.push_back(c);
        }
    }
    return out;
}

// A missing attribute and an empty one both read as the empty string, as does an attribute asked
// of an empty node.
std::string Attr(pugi::xml_node n, std::string_view name) {
    for (auto a = n.first_attribute(); a; a = a.next_attribute()) {
        if (Local(a.name()) == name) {
            return a.value();
        }
    }
    return {};
}

// Character data of the element and everything below it.
std::string CharData(pugi::xml_node n) {
    std::string out;
    for (auto c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            out += c.value();
        }
    }
    return out;
}

// Only the entities XML itself defines are read: a document type is skipped,
// its entities are neither expanded nor fetched.
domain::Result<pugi::xml_document> Parse(const std::string& data, std::string_view root) {
    pugi::xml_document doc;
    auto r = doc.load_buffer(data.data(), data.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
        return domain::Internal(
            fmt::format("XML syntax error at offset {}: {}", r.offset, r.description()));
    }
    auto top = doc.document_element();
    // A well-formed part with another root is refused here, so callers can go straight to the
    // children they expect.
    if (!top || Local(top.name()) != root) {
        return domain::Internal(
            fmt::format("expected element type <{}> but have <{}>", root, top ? top.name() : ""));
    }
    return doc;
}

// Every cell child is a paragraph, a table or the cell's properties; the
// whole document is refused otherwise, before anything is built from it.
domain::Status CheckCells(pugi::xml_node tbl) {
    for (auto tr : Children(tbl, "tr")) {
        for (auto tc : Children(tr, "tc")) {
            for (auto c = tc.first_child(); c; c = c.next_sibling()) {
                if (c.type() != pugi::node_element) {
                    continue;
                }
                auto kind = Local(c.name());
                if (kind == "tbl") {
                    // A nested table is held to the same rule at any depth, since Renderer will
                    // descend into it too. The first bad element ends the whole check.
                    if (auto st = CheckCells(c); !st) {
                        return st;
                    }
                } else if (kind != "p" && kind != "tcPr") {
                    return domain::Internal(fmt::format("unknown element: <{}>", c.name()));
                }
            }
        }
    }
    return domain::Ok();
}

// The text of the cell's last paragraph: its direct runs' texts joined.
std::string CellText(pugi::xml_node tc) {
    auto paragraphs = Children(tc, "p");
    if (paragraphs.empty()) {
        return {};
    }
    // Plain character data without markup, so that a header cell can be compared with labels such
    // as "KD". A cell with the paragraphs "x" and "KD" reads as "KD".
    std::string out;
    for (auto r : Children(paragraphs.back(), "r")) {
        if (auto t = Child(r, "t")) {
            out += CharData(t);
        }
    }
    return out;
}

// Turns table cells into HTML. It keeps a reference to the map from relationship id to stored
// path, so that map must outlive it. Whether a list is open belongs to one call of Cell, while the
// item number is a member shared by all calls on the same object.
class Renderer {
public:
    explicit Renderer(const std::map<std::string, std::string>& rels) : rels_(rels) {}

    // The cell's children, a list still open at its end closed there.
    std::string Cell(pugi::xml_node tc) {
        std::string html;
        bool list = false;
        for (auto c = tc.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_element) {
                Element(html, list, c);
            }
        }
        if (list) {
            html += "</ul>";
        }
        return html;
    }

private:
    // Appends one child of a cell to html. Neighbouring ListParagraph paragraphs share one ul: the
    // first opens it, and the next paragraph of another style closes it. Cell closes a list that
    // is still open after the last child.
    void Element(std::string& html, bool& list, pugi::xml_node n) {
        auto kind = Local(n.name());
        if (kind == "p") {
            auto ppr = Child(n, "pPr");
            std::string style = Attr(Child(ppr, "pStyle"), "val");
            std::string body = Paragraph(n);
            if (style == "ListParagraph") {
                if (!list) {
                    // Numbering starts again at 1 with each list that is opened.
                    iteration_ = 1;
                    html += "<ul class='space-y-1'>";
                    list = true;
                }
                html += "<li class='flex items-center'>";
                auto numpr = Child(ppr, "numPr");
                // Items with numId 7 are numbered, other list items get a bullet. A bullet between
                // two numbered items does not advance the number: numbered, bullet, numbered shows
                // 1, a bullet, 2.
                if (numpr && Attr(Child(numpr, "numId"), "val") == "7") {
                    html += fmt::format("<div class='w-4'>{}. </div><div>", iteration_++);
                } else {
                    html += "<div class='w-4'>&#x2022;</div><div>";
                }
                html += body;
                html += "</div></li>";
            } else {
                if (list) {
                    html += "</ul>";
                    list = false;
                }
                html += body;
            }
        } else if (kind == "tbl") {
            html += Table(n);
        }
    }

    std::string Paragraph(pugi::xml_node p) {
        std::string html = "<p>";
        for (auto r : Children(p, "r")) {
            // A run without properties gives an empty node here, and the five flags below are then
            // false.
            auto rpr = Child(r, "rPr");
            const bool b = Child(rpr, "b");
            const bool u = Child(rpr, "u");
            const bool i = Child(rpr, "i");
            const std::string va = Attr(Child(rpr, "vertAlign"), "val");
            const bool sup = va == "superscript";
            const bool sub = va == "subscript";
            html += b ? "<b>" : "";
            html += u ? "<u>" : "";
            html += i ? "<i>" : "";
            html += sup ? "<sup>" : "";
            html += sub ? "<sub>" : "";
            if (auto t = Child(r, "t")) {
                // Document text is escaped before it goes between the tags written here. The
                // drawing of a run is looked at only when the run has no text element.
                html += util::HtmlEscaped(CharData(t), util::kEscapeMarkup);
            } else if (auto d = Child(r, "drawing")) {
                html += Picture(d);
            }
            // Closed in the reverse of the order in which they were opened, so the tags nest
            // properly: a bold superscript run becomes <b><sup>x</sup></b>.
            html += sub ? "</sub>" : "";
            html += sup ? "</sup>" : "";
            html += i ? "</i>" : "";
            html += u ? "</u>" : "";
            html += b ? "</b>" : "";
        }
        // The closing &nbsp; gives a paragraph without runs some content, so it still takes up a
        // line when shown.
        html += "&nbsp;</p>";
        return html;
    }

    // Gives the img tags of an inline picture, or an empty string when no stored file belongs to
    // it. SVG versions listed in the extension list are preferred and carry the size of the
    // drawing; otherwise the embedded picture is used, without a size.
    std::string Picture(pugi::xml_node drawing) {
        auto pic = Child(Child(Child(Child(drawing, "inline"), "graphic"), "graphicData"), "pic");
        auto blip = Child(Child(pic, "blipFill"), "blip");
        auto ext = Child(Child(Child(pic, "spPr"), "xfrm"), "ext");
        // A missing size reads as an empty string, which strtol turns into 0.
        const long cx = std::strtol(Attr(ext, "cx").c_str(), nullptr, 10);
        const long cy = std::strtol(Attr(ext, "cy").c_str(), nullptr, 10);
        const std::string embed = Attr(blip, "embed");
        if (embed.empty()) {
            return {};
        }
        std::string svgs;
        for (auto e : Children(Child(blip, "extLst"), "ext")) {
            auto svg = Child(e, "svgBlip");
            if (!svg) {
                continue;
            }
            if (auto it = rels_.find(Attr(svg, "embed")); it != rels_.end()) {
                // In a fmt format string a doubled brace stands for one brace, so four give two:
                // the output holds the literal placeholder {{.BaseURL}} before the stored path.
                svgs += fmt::format(
                    "<img src='{{{{.BaseURL}}}}/wormhole/{}' alt='gambar' width='{}' "
                    "height='{}'/>",
                    it->second, cx / kEmuPerPoint, cy / kEmuPerPoint);
            }
        }
        if (!svgs.empty()) {
            return svgs;
        }
        // Reached when no SVG version was found among the stored pictures. An id that is not in
        // the map either yields nothing, and the paragraph goes on without a picture.
        if (auto it = rels_.find(embed); it != rels_.end()) {
            return fmt::format("<img src='{{{{.BaseURL}}}}/wormhole/{}' alt='gambar'/>",
                               it->second);
        }
        return {};
    }

    std::string Table(pugi::xml_node tbl) {
        std::string html = "<table>";
        for (auto tr : Children(tbl, "tr")) {
            html += "<tr>";
            for (auto tc : Children(tr, "tc")) {
                // Cell calls Element, which calls Table again for a nested table, so tables of any
                // depth come out nested in the same way.
                html += "<td style='border: 0.5px solid'>" + Cell(tc) + "</td>";
            }
            html += "</tr>";
        }
        html += "</table>";
        return html;
    }

    const std::map<std::string, std::string>& rels_;
    int iteration_ = 1;  // the number the next numbered item shows, for the whole read
};

// The log code for the step at which storing a picture failed. kCopy leaves the switch and shares
// the last return.
const char* WordCopyCode(CopyStep step) {
    switch (step) {
        case CopyStep::kFolder:
            return "[ID:1715992129]";
        case CopyStep::kCreate:
            return "[ID:1715992142]";
        case CopyStep::kOpen:
            return "[ID:1715992155]";
        case CopyStep::kCopy:
            break;
    }
    return "[ID:1715992170]";
}

// Relationship targets are written relative to the word folder, while archive entries carry the
// full name. "word/media/image1.png" becomes "media/image1.png", the form that the Target
// attribute is looked up by.
std::string WithoutWordFolder(std::string name) {
    for (std::size_t at; (at = name.find("word/")) != std::string::npos;) {
        name.erase(at, 5);
    }
    return name;
}

class wordProcessingHelper final : public domain::WordProcessingHelper {
public:
    // Reading the archive, parsing its documents and writing their media: on the
    // worker pool from a fiber.
    domain::Result<domain::SoulRead> GetSoul(const std::string& file_name,
                                             const std::string& base_dir,
                                             const std::string& dir_target) const override {
        return base::Blocking([&]() -> domain::Result<domain::SoulRead> {
            const base::Ctx ctx = base::Ctx::Background();
            auto archive = ImportArchive::Open(file_name);
            if (!archive) {
                return hai::LogFail(ctx, "[ID:1715992220]", archive);
            }
            domain::SoulRead out;
            std::map<std::string, std::string> key_image;
            // Entry numbers are kept instead of reading the parts at once, because archive entries
            // may come in any order. Unset after the loop means the part is missing.
            std::optional<std::uint64_t> document, rels;
            for (std::uint64_t i = 0; i < archive->Count(); ++i) {
                const std::string name = archive->Name(i);
                hai::Info(ctx, "[ID:1716357440] scanned file name: " + name);
                const std::string_view ext = Extension(name);
                bool image = false;
                for (auto a : kWordPictures) {
                    image = image || ext == a;
                }
                if (image) {
                    std::string rel;
                    CopyError err{CopyStep::kCopy, domain::Internal("")};
                    if (!archive->Store(i, base_dir, dir_target, ext, rel, err)) {
                        hai::Error(ctx, WordCopyCode(err.step), err.error.What());
                        return err.error;
                    }
                    key_image[WithoutWordFolder(name)] = rel;
                    out.stored.push_back(rel);
                } else if (name == kDocumentPart) {
                    document = i;
                } else if (name == kRelsPart) {
                    rels = i;
                }
            }
            if (!document || !rels) {
                return domain::ErrNoWordDocument();
            }
            auto doc_bytes = archive->Read(*document);
            if (!doc_bytes) {
                return doc_bytes.error();
            }
            auto rels_bytes = archive->Read(*rels);
            if (!rels_bytes) {
                return rels_bytes.error();
            }
            auto doc = Parse(*doc_bytes, "document");
            if (!doc) {
                return hai::LogFail(ctx, "[ID:1715992170]", doc);
            }
            auto body = Child(doc->document_element(), "body");
            // These nodes are handles into doc, which therefore has to stay alive until rendering
            // is done.
            auto tables = Children(body, "tbl");
            // All tables are checked before the first one is rendered.
            for (auto t : tables) {
                if (auto st = CheckCells(t); !st) {
                    return hai::LogFail(ctx, "[ID:1715992170]", st);
                }
            }
            auto rel_doc = Parse(*rels_bytes, "Relationships");
            if (!rel_doc) {
                return hai::LogFail(ctx, "[ID:1715992170]", rel_doc);
            }
            // Joins the two maps. If Target "media/image1.png" was stored and its Id is "rId5",
            // then id_key["rId5"] is the stored path. Relationships to anything that is not a
            // stored picture, such as styles, are left out.
            std::map<std::string, std::string> id_key;
            for (auto r : Children(rel_doc->document_element(), "Relationship")) {
                if (auto it = key_image.find(Attr(r, "Target")); it != key_image.end()) {
                    id_key[Attr(r, "Id")] = it->second;
                }
            }

            Renderer render(id_key);
            for (auto t : tables) {
                auto rows = Children(t, "tr");
                // Rows 0 to 3 are the header and row 4 is the question, so five rows are the least
                // a table can have. One table that is too short fails the whole read.
                if (rows.size() < 5) {
                    return domain::ErrInvalidTemplateDocx();
                }
                std::vector<std::vector<pugi::xml_node>> cells;
                for (auto tr : rows) {
                    cells.push_back(Children(tr, "tc"));
                    // Checked for all rows up front; the code below indexes cells 0 and 1 of a row
                    // without looking again.
                    if (cells.back().size() < 2) {
                        return domain::ErrInvalidTemplateDocx();
                    }
                }
                dto::Soul s;
                s.qs = render.Cell(cells[4][1]);
                // The header is read by label, not by position, so the four rows may come in any
                // order. An unknown label is ignored, and a repeated one overwrites the earlier
                // value.
                for (int r = 0; r < 4; ++r) {
                    const std::string label = CellText(cells[r][0]);
                    const std::string value = CellText(cells[r][1]);
                    if (label == "KD") {
                        s.kd = value;
                    } else if (label == "KJ") {
                        s.kj = value;
                    } else if (label == "TS") {
                        s.ts = value;
                    } else if (label == "ABS") {
                        s.abs = value;
                    }
                }
                // The remaining rows are options: key from the first cell as plain text, content
                // from the second as HTML. A table of 10 rows gives 5 options, and one of exactly
                // 5 rows gives none.
                for (std::size_t r = 5; r < cells.size(); ++r) {
                    s.ops.push_back({CellText(cells[r][0]), render.Cell(cells[r][1])});
                }
                out.souls.push_back(std::move(s));
            }
            return out;
        });
    }
};

}  // namespace

std::unique_ptr<domain::WordProcessingHelper> NewWordProcessing() {
    return std::make_unique<wordProcessingHelper>();
}

}  // namespace helper
