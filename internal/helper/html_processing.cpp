/*
 * Turns a zipped web page into souls, one for each outermost table. GetSoul goes through the
 * archive first: it stores the pictures, keys them by folder and file name, and notes which entry
 * is the page. It then reads that page and passes the tokens from Tokenizer one at a time to
 * TokenWalk, whose counters tell which row and cell a token belongs to. The pictures must be
 * stored before the walk, because TokenWalk looks up their stored paths while it rewrites img
 * tags. A Tokenizer and a TokenWalk serve one page, since their state is not reset.
 */
#include "internal/helper/html_processing.hpp"

#include <map>
#include <optional>

#include "internal/helper/import_archive.hpp"
#include "internal/util/format_hot.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/html_escape.hpp"
#include "internal/util/strings.hpp"

namespace helper {

namespace {

constexpr std::string_view kHtmlPictures[] = {".svg", ".png", ".jpg", ".jpeg", ".gif"};

enum class Kind { kText, kStart, kEnd, kSelfClosing, kComment, kDoctype };

struct Attribute {
    std::string key, val;
};

// The default kind matters: Next, TextUntilTag and Raw build text tokens without setting it.
// Attributes are filled for start and self-closing tags alone.
struct Token {
    Kind kind = Kind::kText;
    std::string data;  // tag name (lower case), text (decoded) or comment
    std::vector<Attribute> attrs;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Folds ASCII letters alone, so the bytes of a UTF-8 character pass unchanged and the length stays
// the same.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// A CR LF pair and a lone CR both become one LF: "a\r\nb\rc" gives "a\nb\nc".
std::string Newlines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += s[i];
        }
    }
    return out;
}

// The escapes of the standard token rendering.
std::string Escape(std::string_view s) {
    return util::HtmlEscaped(s, util::kEscapeApostrophe | util::kEscapeCarriageReturn);
}

// Names, keys, comments and document types are written as the token holds them; text and attribute
// values go through Escape. An attribute read without a value comes out as key="".
std::string Serialise(const Token& t) {
    switch (t.kind) {
        case Kind::kText:
            return Escape(t.data);
        case Kind::kComment:
            return "<!--" + t.data + "-->";
        case Kind::kDoctype:
            return "<!DOCTYPE " + t.data + ">";
        case Kind::kEnd:
            return "</" + t.data + ">";
        case Kind::kStart:
        case Kind::kSelfClosing:
            break;
    }
    std::string out = "<" + t.data;
    for (const auto& a : t.attrs) {
        out += " " + a.key + "=\"" + Escape(a.val) + "\"";
    }
    out += t.kind == Kind::kSelfClosing ? "/>" : ">";
    return out;
}

// A streaming HTML tokenizer for exported pages: tags, text, comments and
// document types; the text of script, style and similar elements is one
// text token.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view in) : in_(in) {}

    // Picks the reader by the next characters; the reader leaves pos_ behind what it took. nullopt
    // means the end of the page and nothing else, so GetSoul can loop on it.
    std::optional<Token> Next() {
        if (pos_ >= in_.size()) {
            return std::nullopt;
        }
        if (!raw_.empty()) {
            return Raw();
        }
        if (in_[pos_] != '<') {
            return TextUntilTag();
        }
        const std::size_t i = pos_ + 1;
        if (i < in_.size() && IsAlpha(in_[i])) {
            return Tag(false);
        }
        if (i + 1 < in_.size() && in_[i] == '/' && IsAlpha(in_[i + 1])) {
            return Tag(true);
        }
        // "</>" closes nothing and yields no token; reading goes on behind it.
        if (i + 1 < in_.size() && in_[i] == '/' && in_[i + 1] == '>') {
            pos_ = i + 2;
            return Next();
        }
        // This also catches an end tag whose name does not start with a letter: "</3>" becomes a
        // comment with the data "3".
        if (i < in_.size() && (in_[i] == '!' || in_[i] == '?' || in_[i] == '/')) {
            return Markup();
        }
        // A "<" that opens nothing is text.
        ++pos_;
        // Reached when the "<" stands at the start of a text, as in "< 5"; within a run, as in "a
        // < 5", TextUntilTag steps over it by itself.
        Token t;
        t.data = "<";
        auto rest = TextUntilTag();
        if (rest) {
            t.data += rest->data;
        }
        return t;
    }

private:
    std::optional<Token> TextUntilTag() {
        std::size_t end = pos_;
        for (;;) {
            end = in_.find('<', end);
            if (end == std::string_view::npos) {
                end = in_.size();
                break;
            }
            // Only a "<" that may open something ends the text.
            if (end + 1 < in_.size() && (IsAlpha(in_[end + 1]) || in_[end + 1] == '/' ||
                                         in_[end + 1] == '!' || in_[end + 1] == '?')) {
                break;
            }
            ++end;
        }
        Token t;
        // Line ends are unified before the decoding, so this touches those standing raw in the
        // page and not what a reference yields.
        t.data = util::DecodeHtmlReferences(Newlines(in_.substr(pos_, end - pos_)), false);
        pos_ = end;
        return t;
    }

    std::optional<Token> Raw() {
        // The text of a raw element runs up to its own end tag.
        std::size_t end = pos_;
        for (;;) {
            end = in_.find("</", end);
            if (end == std::string_view::npos) {
                end = in_.size();
                break;
            }
            // Other end tags are part of the text: inside a script, "</b>" is stepped over.
            if (Lower(in_.substr(end + 2, raw_.size())) == raw_) {
                break;
            }
            end += 2;
        }
        Token t;
        std::string text = Newlines(in_.substr(pos_, end - pos_));
        t.data =
            raw_ == "textarea" || raw_ == "title" ? util::DecodeHtmlReferences(text, false) : text;
        pos_ = end;
        // Must be cleared before Next is called again. Otherwise Next would come back here, find
        // the same end tag at pos_ with no text before it, and never finish.
        raw_.clear();
        // An element without text, such as "<script></script>", gives its end tag at once instead
        // of an empty token.
        if (t.data.empty()) {
            return Next();
        }
        return t;
    }

    // Reads what begins with "<!", "<?" or a stray "</". Next has seen these two characters, so
    // pos_ + 2 is in range and the ">" cannot lie before it. What is neither "<!--" nor a document
    // type becomes a comment as well: "<?xml?>" gives the data "xml?".
    std::optional<Token> Markup() {
        Token t;
        if (in_.substr(pos_, 4) == "<!--") {
            auto end = in_.find("-->", pos_ + 4);
            t.kind = Kind::kComment;
            if (end == std::string_view::npos) {
                t.data = std::string(in_.substr(pos_ + 4));
                pos_ = in_.size();
            } else {
                t.data = std::string(in_.substr(pos_ + 4, end - pos_ - 4));
                pos_ = end + 3;
            }
            return t;
        }
        auto end = in_.find('>', pos_);
        std::string_view body = in_.substr(
            pos_ + 2, end == std::string_view::npos ? std::string_view::npos : end - pos_ - 2);
        pos_ = end == std::string_view::npos ? in_.size() : end + 1;
        if (Lower(body.substr(0, 7)) == "doctype") {
            t.kind = Kind::kDoctype;
            body.remove_prefix(7);
            while (!body.empty() && IsSpace(body.front())) {
                body.remove_prefix(1);
            }
            t.data = Lower(body);
            return t;
        }
        t.kind = Kind::kComment;
        t.data = std::string(body);
        return t;
    }

    void SkipSpace() {
        while (pos_ < in_.size() && IsSpace(in_[pos_])) {
            ++pos_;
        }
    }

    // Expects pos_ on the "<". A tag cut off by the end of the page is still returned with what
    // was read so far. Attributes of an end tag are read, to find its ">", and then dropped.
    std::optional<Token> Tag(bool end) {
        Token t;
        t.kind = end ? Kind::kEnd : Kind::kStart;
        pos_ += end ? 2 : 1;
        std::size_t b = pos_;
        while (pos_ < in_.size() && !IsSpace(in_[pos_]) && in_[pos_] != '/' && in_[pos_] != '>') {
            ++pos_;
        }
        t.data = Lower(in_.substr(b, pos_ - b));
        for (;;) {
            SkipSpace();
            if (pos_ >= in_.size()) {
                break;
            }
            if (in_[pos_] == '>') {
                ++pos_;
                break;
            }
            // A "/" closes the tag only directly before ">"; elsewhere it separates attributes
            // like a blank.
            if (in_[pos_] == '/') {
                ++pos_;
                if (pos_ < in_.size() && in_[pos_] == '>') {
                    ++pos_;
                    if (!end) {
                        t.kind = Kind::kSelfClosing;
                    }
                    break;
                }
                continue;
            }
            Attribute a;
            b = pos_;
            // The first character goes into the key whatever it is, even "=", so the loop moves
            // forward on each pass.
            ++pos_;
            while (pos_ < in_.size() && !IsSpace(in_[pos_]) && in_[pos_] != '/' &&
                   in_[pos_] != '>' && in_[pos_] != '=') {
                ++pos_;
            }
            a.key = Lower(in_.substr(b, pos_ - b));
            SkipSpace();
            if (pos_ < in_.size() && in_[pos_] == '=') {
                ++pos_;
                SkipSpace();
                if (pos_ < in_.size() && (in_[pos_] == '"' || in_[pos_] == '\'')) {
                    char q = in_[pos_++];
                    auto close = in_.find(q, pos_);
                    // Without a closing quote the value takes the rest of the page.
                    if (close == std::string_view::npos) {
                        close = in_.size();
                    }
                    a.val = std::string(in_.substr(pos_, close - pos_));
                    pos_ = close < in_.size() ? close + 1 : close;
                } else {
                    // A "/" belongs to an unquoted value: "<a href=x/>" gives the value "x/" and a
                    // start tag, not a self-closing one.
                    b = pos_;
                    while (pos_ < in_.size() && !IsSpace(in_[pos_]) && in_[pos_] != '>') {
                        ++pos_;
                    }
                    a.val = std::string(in_.substr(b, pos_ - b));
                }
                a.val = util::DecodeHtmlReferences(Newlines(a.val), true);
            }
            if (!end) {
                t.attrs.push_back(std::move(a));
            }
        }
        // Sends the next call of Next to Raw. A self-closing "<script/>" does not, as its kind is
        // no longer kStart.
        if (t.kind == Kind::kStart &&
            (t.data == "script" || t.data == "style" || t.data == "textarea" || t.data == "title" ||
             t.data == "xmp" || t.data == "iframe" || t.data == "noembed" || t.data == "noframes" ||
             t.data == "noscript")) {
            raw_ = t.data;
        }
        return t;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::string raw_;  // the raw element whose text comes next
};

// Percent escapes decoded and "+" read as a blank; nullopt for a bad escape.
std::optional<std::string> QueryUnescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%') {
            // Two digits must follow the "%": "%4" at the end of the text is refused.
            if (i + 2 >= s.size()) {
                return std::nullopt;
            }
            int h = util::HexDigit(s[i + 1]);
            int l = util::HexDigit(s[i + 2]);
            if (h < 0 || l < 0) {
                return std::nullopt;
            }
            // "%20" gives 2 * 16 + 0 = 32, a blank.
            out += static_cast<char>(h * 16 + l);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Byte sequences that are not UTF-8 are dropped.
std::string ValidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // Length of the sequence as told by its lead byte; 0 for a byte that cannot lead, such as
        // a lone continuation byte.
        std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        }
        // The right shape is not enough. Refused are needlessly long forms (C0, C1, E0 before a
        // byte below A0, F0 before one below 90), surrogates (ED before A0 or more) and values
        // above U+10FFFF (F4 before 90 or more, and leads from F5).
        if (ok && n == 2) {
            ok = c >= 0xC2;
        } else if (ok && n == 3) {
            auto c1 = static_cast<unsigned char>(s[i + 1]);
            ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
        } else if (ok && n == 4) {
            auto c1 = static_cast<unsigned char>(s[i + 1]);
            ok = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        if (ok) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            // Drops a single byte and looks again, so a good character behind a broken lead byte
            // is kept: the bytes E2 41 leave "A".
            ++i;
        }
    }
    return out;
}

// Decoding comes first so that the UTF-8 check also covers the bytes that references turn into.
std::string RemoveUnwantedCharacter(const std::string& text) {
    if (text.find('&') != std::string::npos) {
        return ValidUtf8(util::DecodeHtmlReferences(text, false));
    }
    return ValidUtf8(text);
}

// White space as the token filter sees it: ASCII blanks and the
// non-breaking space.
std::string TrimFilterSpace(std::string_view s) {
    constexpr std::string_view kNbsp = "\xC2\xA0";
    for (;;) {
        if (!s.empty() && (IsSpace(s.front()) || s.front() == '\v')) {
            s.remove_prefix(1);
        } else if (s.substr(0, 2) == kNbsp) {
            s.remove_prefix(2);
        } else {
            break;
        }
    }
    // The same from the end. The non-breaking space is two bytes, and the size is tested first
    // because size() - 2 would wrap around for a shorter text.
    for (;;) {
        if (!s.empty() && (IsSpace(s.back()) || s.back() == '\v')) {
            s.remove_suffix(1);
        } else if (s.size() >= 2 && s.substr(s.size() - 2) == kNbsp) {
            s.remove_suffix(2);
        } else {
            break;
        }
    }
    return std::string(s);
}

// kCopy shares the return behind the switch, so the function has a result for whatever value comes
// in.
const char* HtmlCopyCode(CopyStep step) {
    switch (step) {
        case CopyStep::kFolder:
            return "[ID:1715991496]";
        case CopyStep::kCreate:
            return "[ID:1715991512]";
        case CopyStep::kOpen:
            return "[ID:1715991525]";
        case CopyStep::kCopy:
            break;
    }
    return "[ID:1715991539]";
}

// Takes the tokens in page order. It keeps a reference to the picture map, which must outlive it.
// A soul is finished by the end tag of its outermost table and is not in Souls before that.
class TokenWalk {
public:
    explicit TokenWalk(const std::map<std::string, std::string>& images) : images_(images) {}

    // Moves the counters by the tag first, then files the token under the row and cell they point
    // to. A table inside a cell raises table_ above 0 but leaves tr_i_ and td_i_ alone, so its
    // markup stays part of the outer cell.
    void Feed(Token t) {
        const std::string plain = Serialise(t);
        if (TrimFilterSpace(plain).empty()) {
            return;
        }
        const bool start = t.kind == Kind::kStart;
        const bool end = t.kind == Kind::kEnd;
        // The test comes before the decrement: at the end tag of an outermost table, table_ is
        // still 0.
        if (t.data == "table" && end) {
            if (table_ == 0) {
                souls_.push_back(std::move(soul_));
                soul_ = dto::Soul{};
                tr_i_ = -1;
            }
            --table_;
        } else if (t.data == "table" && start) {
            ++table_;
        } else if (t.data == "tr" && end) {
            // The next row counts its cells from the start again, while tr_i_ runs on until the
            // table ends.
            if (table_ == 0) {
                td_i_ = -1;
            }
            --tr_;
        } else if (t.data == "tr" && start) {
            if (table_ == 0) {
                ++tr_i_;
            }
            ++tr_;
        } else if (t.data == "td" && end) {
            --td_;
        } else if (t.data == "td" && start) {
            if (table_ == 0) {
                ++td_i_;
            }
            ++td_;
        }
        const bool text = t.kind == Kind::kText;
        // The outer cell's own start tag is not content. Its end tag needs no such flag: it takes
        // td_ back to -1, and the check on the depths below returns.
        const bool own_td = start && t.data == "td" && table_ == 0;
        // Header fields sit in the second cell of rows 0 to 3. Blank tokens were dropped above, so
        // a line break between tags does not overwrite a value. The text is stored escaped: "A &
        // B" becomes "A &amp; B".
        if (table_ == 0 && tr_ == 0 && td_ == 0 && td_i_ == 1 && text) {
            switch (tr_i_) {
                case 0:
                    soul_.ts = plain;
                    break;
                case 1:
                    soul_.kd = plain;
                    break;
                case 2:
                    soul_.kj = plain;
                    break;
                case 3:
                    soul_.abs = plain;
                    break;
                default:
                    break;
            }
        }
        // What lies outside a cell, such as page headings or tbody tags, has at least one depth at
        // -1 and is dropped.
        if (table_ < 0 || tr_ < 0 || td_ < 0) {
            return;
        }
        if (td_i_ == 1 && tr_i_ == 4 && !own_td) {
            soul_.qs += RemoveUnwantedCharacter(Serialise(Rewrite(std::move(t))));
        } else if (td_i_ == 0 && tr_i_ >= 5 && text) {
            // One option per label cell: a label split by markup stays one.
            auto at = static_cast<std::size_t>(tr_i_ - 5);
            // Row 5 is option 0, row 6 option 1. The first text creates the entry and later text
            // joins it: "<b>A</b>." gives the label "A.".
            if (at < soul_.ops.size()) {
                soul_.ops[at][0] += plain;
            } else {
                soul_.ops.push_back({plain, ""});
            }
        } else if (td_i_ == 1 && tr_i_ >= 5 && !own_td) {
            std::string html = RemoveUnwantedCharacter(Serialise(Rewrite(std::move(t))));
            auto at = static_cast<std::size_t>(tr_i_ - 5);
            // Usually the label cell has made the entry already; if it held no text, the entry is
            // made here with an empty label.
            if (at < soul_.ops.size()) {
                soul_.ops[at][1] += html;
            } else {
                soul_.ops.push_back({"", html});
            }
        }
    }

    // Moves the list out, so call it once, after the last token.
    std::vector<dto::Soul> Souls() { return std::move(souls_); }

private:
    Token Rewrite(Token t) const {
        const bool opening = t.kind == Kind::kStart || t.kind == Kind::kSelfClosing;
        // A text token that reads "img" gets here too, but it has no attributes and stays as it
        // is.
        if (t.data == "img") {
            for (auto& a : t.attrs) {
                if (a.key != "src") {
                    continue;
                }
                std::string stored;
                // A src with a bad escape, or one that matches no stored picture, leaves stored
                // empty; the page's own address is not kept.
                if (auto name = QueryUnescape(a.val)) {
                    if (auto it = images_.find(*name); it != images_.end()) {
                        stored = it->second;
                    }
                }
                a.val = util::PathJoin("{{.BaseURL}}", util::PathJoin("wormhole", stored));
            }
        } else {
            // The attribute itself stays, with an empty value, so the export's inline styling has
            // no effect.
            for (auto& a : t.attrs) {
                if (a.key == "style") {
                    a.val.clear();
                }
            }
        }
        if (opening && t.kind == Kind::kStart && t.data == "table") {
            t.attrs.push_back({"class", "w-full"});
        } else if (opening && t.kind == Kind::kStart && t.data == "td") {
            t.attrs.push_back({"class", "border border-gray-400"});
        }
        return t;
    }

    const std::map<std::string, std::string>& images_;
    // Depths (table_, tr_, td_) and positions (tr_i_, td_i_) start at -1, so 0 is the outermost
    // level or the first row or cell. Example: after "<table><tr><td>a</td><td>" the depths are 0,
    // tr_i_ is 0 and td_i_ is 1, the value cell of the first header row.
    int table_ = -1, tr_i_ = -1, tr_ = -1, td_i_ = -1, td_ = -1;
    dto::Soul soul_;
    std::vector<dto::Soul> souls_;
};

class htmlProcessingHelper final : public domain::HTMLProcessingHelper {
public:
    domain::Result<domain::SoulRead> GetSoul(const std::string& file_name,
                                             const std::string& base_dir,
                                             const std::string& dir_target) const override {
        const base::Ctx ctx = base::Ctx::Background();
        auto archive = ImportArchive::Open(file_name);
        if (!archive) {
            return archive.error();
        }
        std::map<std::string, std::string> key_image;
        std::optional<std::uint64_t> page;
        for (std::uint64_t i = 0; i < archive->Count(); ++i) {
            const std::string name = archive->Name(i);
            hai::Info(ctx, "[ID:1716357404] scanned file name: " + name);
            // A view into name, so name must live as long as ext is used.
            const std::string_view ext = Extension(name);
            bool image = false;
            for (auto a : kHtmlPictures) {
                image = image || ext == a;
            }
            if (image) {
                std::string rel;
                CopyError err{CopyStep::kCopy, domain::Internal("")};
                if (!archive->Store(i, base_dir, dir_target, ext, rel, err)) {
                    hai::Error(ctx, HtmlCopyCode(err.step), err.error.What());
                    return err.error;
                }
                auto slash = name.rfind('/');
                if (slash != std::string::npos) {
                    // The key is the last folder plus the file name, the form a src beside the
                    // page has: "export/images/image1.png" and "images/image1.png" both give
                    // "images/image1.png".
                    auto prev = name.rfind('/', slash == 0 ? 0 : slash - 1);
                    std::string key =
                        prev == std::string::npos || prev == slash ? name : name.substr(prev + 1);
                    key_image[key] = rel;
                }
            } else if ((ext == ".html" || ext == ".htm") && name.rfind("__", 0) != 0 &&
                       name.rfind("~$", 0) != 0) {
                // With several pages in the archive, the last one wins.
                page = i;
            }
        }
        if (!page) {
            return domain::ErrNoHtmlFile();
        }
        auto bytes = archive->Read(*page);
        if (!bytes) {
            return bytes.error();
        }
        TokenWalk walk(key_image);
        // Both objects refer to data held here: the tokenizer views the page's bytes, the walk the
        // picture map.
        Tokenizer tok(*bytes);
        while (auto t = tok.Next()) {
            walk.Feed(std::move(*t));
        }
        domain::SoulRead out;
        out.souls = walk.Souls();
        // Lists the mapped pictures whether or not the page shows them.
        for (const auto& [key, rel] : key_image) {
            out.stored.push_back(rel);
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<domain::HTMLProcessingHelper> NewHtmlProcessing() {
    return std::make_unique<htmlProcessingHelper>();
}

}  // namespace helper
