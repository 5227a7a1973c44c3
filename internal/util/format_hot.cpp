/*
 * Rewrites HTML into one normal form without building a tree. Newlines are unified first, then the
 * Tokenizer cuts the input into tags, text, comments and doctypes and writes each piece straight
 * to the output. References in text and attribute values are decoded and then escaped again, so
 * different spellings of a character come out alike. A start tag chooses the mode in which the
 * following input is read, and its remembered name decides which end tag leaves a raw element.
 * Nesting is not checked, so unbalanced tags stay unbalanced.
 */
#include "internal/util/format_hot.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "internal/util/html_escape.hpp"

namespace util {

namespace {

// The name is held without its "&" and, where the reference has one, with its ";", since FindRef
// is asked for both forms. The value is appended to the output as it stands.
struct NamedRef {
    std::string_view name;
    std::string_view value;
};

// The table must be sorted by the byte order of the names, because FindRef searches it by halves.
// An entry out of order could be missed without any error.
constexpr NamedRef kNamedRefs[] = {
#include "internal/util/html_entities.inc"
};
// The longest name, its ";" included.
constexpr std::size_t kMaxRefName = 32;

// Compared as a whole with the decoded attribute value, so the same classes in another order count
// as different.
constexpr std::string_view kCellClass = "px-1 border border-gray-400";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// These tests do not depend on the locale. The bytes of multi-byte UTF-8 characters fail them, and
// Lower leaves such bytes alone.
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
bool IsAsciiHex(char c) {
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// A carriage return is not listed because NormaliseNewlines has turned each one into a line feed
// before the Tokenizer runs.
bool IsHtmlSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The match is exact and case-sensitive; null means the name is unknown.
const NamedRef* FindRef(std::string_view name) {
    auto it = std::lower_bound(std::begin(kNamedRefs), std::end(kNamedRefs), name,
                               [](const NamedRef& r, std::string_view n) { return r.name < n; });
    return it != std::end(kNamedRefs) && it->name == name ? &*it : nullptr;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which NumericRefValue ensures. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// What a numeric reference stands for: the code points the standard refuses
// become U+FFFD, and C1 controls the Windows-1252 characters they were meant as.
std::uint32_t NumericRefValue(std::uint32_t v) {
    static constexpr std::array<std::uint16_t, 32> kC1 = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        return 0xFFFD;
    }
    // For "&#150;" v is 0x96, so entry 0x16 is taken, which is U+2013. Entries equal to their own
    // code, such as 0x81, have no Windows-1252 character.
    if (v >= 0x80 && v <= 0x9F) {
        return kC1[v - 0x80];
    }
    return v;
}

// The text escape of the normal form.
void Escape(std::string& out, std::string_view s) {
    util::AppendHtmlEscaped(out, s, util::kEscapeApostrophe | util::kEscapeCarriageReturn);
}

// Appends to out and decodes once only: "&amp;lt;" becomes "&lt;", because what has been decoded
// is not scanned again. An "&" that starts no known reference is kept as text.
void DecodeInto(std::string& out, std::string_view s, bool in_attribute) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            return;
        }
        out.append(s.substr(i, amp - i));
        i = amp + 1;
        if (i < s.size() && s[i] == '#') {
            std::size_t j = i + 1;
            bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
            if (hex) {
                ++j;
            }
            std::size_t k = j;
            // Once v is above 0x10FFFF it stays put, so the largest step is 0x10FFFF * 16 + 15,
            // which fits in 32 bits. A long run of digits therefore cannot wrap round to a valid
            // code point.
            std::uint32_t v = 0;
            while (k < s.size() && (hex ? IsAsciiHex(s[k]) : IsAsciiDigit(s[k]))) {
                char c = s[k];
                std::uint32_t d = IsAsciiDigit(c) ? c - '0' : (Lower(c) - 'a' + 10);
                // Past the last code point the value no longer matters.
                v = v > 0x10FFFF ? v : v * (hex ? 16 : 10) + d;
                ++k;
            }
            if (k == j) {
                // No digits: "&#" or "&#x" stays as written.
                out.append(s.substr(amp, j - amp));
                i = j;
                continue;
            }
            // The ";" is optional: "&#65;" and "&#65" both give "A".
            if (k < s.size() && s[k] == ';') {
                ++k;
            }
            AppendUtf8(out, NumericRefValue(v));
            i = k;
            continue;
        }
        if (i < s.size() && IsAsciiAlnum(s[i])) {
            std::size_t run = 0;
            while (i + run < s.size() && run < kMaxRefName && IsAsciiAlnum(s[i + run])) {
                ++run;
            }
            const NamedRef* ref = nullptr;
            std::size_t len = 0;
            // The longest name wins, and at each length the form with ";" is tried first so that
            // the ";" is consumed too. For "&notit;" in text, with "not" known but "notit" and
            // "noti" unknown, l falls from 5 to 3 and "it;" remains as text.
            for (std::size_t l = run; l > 0 && ref == nullptr; --l) {
                if (i + l < s.size() && s[i + l] == ';' && (ref = FindRef(s.substr(i, l + 1)))) {
                    len = l + 1;
                } else if ((ref = FindRef(s.substr(i, l)))) {
                    len = l;
                }
            }
            // Only the "&" is written here; i still stands on the first letter, so the next round
            // copies the name as plain text.
            if (ref == nullptr) {
                out.push_back('&');
                continue;
            }
            // In an attribute, "&copy=1" and "&notit" are left as written:
            // they are parts of URLs far more often than references.
            if (in_attribute && s[i + len - 1] != ';' && i + len < s.size() &&
                (s[i + len] == '=' || IsAsciiAlnum(s[i + len]))) {
                out.push_back('&');
                out.append(s.substr(i, len));
            } else {
                out.append(ref->value);
            }
            i += len;
            continue;
        }
        out.push_back('&');
    }
}

// How the input at pos_ is read. kData knows tags and references, kRcdata only references and its
// own end tag, kRawtext only its end tag. kScript adds the comment rules of ScriptData, and
// kPlaintext runs to the end of the input.
enum class Mode { kData, kRcdata, kRawtext, kScript, kPlaintext };

// Expects a lower-case name, as Name returns it. "noscript" counts as raw text, which is how the
// HTML standard treats it when scripting is on.
Mode ModeAfter(std::string_view tag) {
    if (tag == "title" || tag == "textarea") {
        return Mode::kRcdata;
    }
    if (tag == "style" || tag == "xmp" || tag == "iframe" || tag == "noembed" ||
        tag == "noframes" || tag == "noscript") {
        return Mode::kRawtext;
    }
    if (tag == "script") {
        return Mode::kScript;
    }
    if (tag == "plaintext") {
        return Mode::kPlaintext;
    }
    return Mode::kData;
}

// The name is lower-cased and the value decoded. An attribute without a value keeps an empty one,
// so "<input disabled>" is written with disabled="".
struct Attr {
    std::string name, value;
};

// Borrows the input and the output, so both must outlive it. Every handler called from Run has to
// move pos_ forward, since the loop ends only when pos_ reaches the end of the input.
class Tokenizer {
public:
    Tokenizer(std::string_view in, std::string& out) : in_(in), out_(out) {}

    void Run() {
        while (pos_ < in_.size()) {
            switch (mode_) {
                case Mode::kData:
                    Data();
                    break;
                case Mode::kRcdata:
                case Mode::kRawtext:
                    RawText(mode_ == Mode::kRcdata);
                    break;
                case Mode::kScript:
                    ScriptData();
                    break;
                case Mode::kPlaintext:
                    RawChars(in_.substr(pos_));
                    pos_ = in_.size();
                    break;
            }
        }
    }

private:
    // False beyond the end, so callers can look ahead without a bounds check of their own.
    bool At(std::size_t i, char c) const { return i < in_.size() && in_[i] == c; }

    // Decoding has to come before escaping: "&lt;" and "&#60;" both become "<" and then one and
    // the same escape. Escaping first would turn the "&" of each reference into text.
    void Text(std::string_view raw) {
        scratch_.clear();
        DecodeInto(scratch_, raw, false);
        Escape(out_, scratch_);
    }

    // Text that is not decoded; U+0000 is replaced as the standard does there.
    void RawChars(std::string_view raw) {
        std::size_t i = 0;
        for (std::size_t nul; (nul = raw.find('\0', i)) != std::string_view::npos; i = nul + 1) {
            Escape(out_, raw.substr(i, nul - i));
            out_ += kReplacement;
        }
        Escape(out_, raw.substr(i));
    }

    void Data() {
        std::size_t lt = in_.find('<', pos_);
        if (lt == std::string_view::npos) {
            Text(in_.substr(pos_));
            pos_ = in_.size();
            return;
        }
        Text(in_.substr(pos_, lt - pos_));
        pos_ = lt;
        TagOpen();
    }

    // At "<" in the data state.
    void TagOpen() {
        std::size_t i = pos_ + 1;
        if (At(i, '!')) {
            pos_ = i + 1;
            MarkupDeclaration();
        } else if (At(i, '/')) {
            // Only a letter after "</" makes an end tag. At the end of the input "</" is text, and
            // before anything but ">" it starts a comment.
            if (i + 1 < in_.size() && IsAsciiAlpha(in_[i + 1])) {
                pos_ = i + 1;
                Tag(true);
            } else if (At(i + 1, '>')) {
                pos_ = i + 2;  // "</>" is nothing at all
            } else if (i + 1 >= in_.size()) {
                Text("</");
                pos_ = in_.size();
            } else {
                pos_ = i + 1;
                BogusComment();
            }
        } else if (i < in_.size() && IsAsciiAlpha(in_[i])) {
            pos_ = i;
            Tag(false);
        } else if (At(i, '?')) {
            pos_ = i;  // the "?" belongs to the comment
            BogusComment();
        } else {
            // A "<" that opens nothing, as in "a < b", is text; scanning goes on with the
            // character after it.
            out_ += "&lt;";
            pos_ = i;
        }
    }

    // A name at pos_; the tag is written when complete and dropped when the
    // text ends inside it, as the standard drops a tag cut off by the end.
    void Tag(bool end) {
        // Nothing goes to out_ until the closing ">" has been read, so the early returns below
        // drop a cut-off tag without leaving half of it behind.
        std::string name = Name(false);
        std::vector<Attr> attrs;
        bool self_closing = false;
        for (;;) {
            while (pos_ < in_.size() && IsHtmlSpace(in_[pos_])) {
                ++pos_;
            }
            if (pos_ >= in_.size()) {
                return;
            }
            char c = in_[pos_];
            if (c == '>') {
                ++pos_;
                break;
            }
            // A "/" not followed by ">" merely separates: "<br/x>" has an attribute named "x" and
            // is not self-closing.
            if (c == '/') {
                ++pos_;
                if (At(pos_, '>')) {
                    ++pos_;
                    self_closing = true;
                    break;
                }
                continue;
            }
            Attr a;
            // An "=" that starts a name belongs to the name.
            if (c == '=') {
                a.name.push_back('=');
                ++pos_;
            }
            a.name += Name(true);
            // White space may stand on both sides of the "=", so "a = 1" is read as a="1". When no
            // "=" follows, the next round starts a new attribute.
            while (pos_ < in_.size() && IsHtmlSpace(in_[pos_])) {
                ++pos_;
            }
            if (At(pos_, '=')) {
                ++pos_;
                while (pos_ < in_.size() && IsHtmlSpace(in_[pos_])) {
                    ++pos_;
                }
                if (pos_ >= in_.size()) {
                    return;
                }
                if (!Value(a.value)) {
                    return;
                }
            }
            attrs.push_back(std::move(a));
        }
        // Attributes on an end tag are read only to find its true end: "</p class=x>" is written
        // as "</p>".
        if (end) {
            out_ += "</";
            out_ += name;
            out_ += '>';
            return;
        }
        out_ += '<';
        out_ += name;
        bool has_cell_class = false;
        for (const auto& a : attrs) {
            out_ += ' ';
            out_ += a.name;
            out_ += "=\"";
            // Values are written in double quotes whatever quotes the input used, so they must be
            // escaped again after decoding.
            Escape(out_, a.value);
            out_ += '"';
            has_cell_class = has_cell_class || (a.name == "class" && a.value == kCellClass);
        }
        // The class is added unless the exact value is already there, so formatting the output
        // again does not add it twice. A self-closing cell is left as it is.
        if (name == "td" && !self_closing && !has_cell_class) {
            out_ += " class=\"";
            out_ += kCellClass;
            out_ += '"';
        }
        out_ += self_closing ? "/>" : ">";
        // A self-closing tag changes neither the mode nor the remembered name, so what follows
        // "<textarea/>" is read as ordinary markup. ModeAfter must read the name before the move
        // takes it away.
        if (!self_closing) {
            mode_ = ModeAfter(name);
            last_start_ = std::move(name);
        }
    }

    // A tag or attribute name: lower-cased, up to white space, "/", ">" or
    // (for attributes) "=".
    std::string Name(bool attribute) {
        // Quotes and "<" do not end a name, so "<a<b>" is a single tag named "a<b".
        std::string name;
        while (pos_ < in_.size()) {
            char c = in_[pos_];
            if (IsHtmlSpace(c) || c == '/' || c == '>' || (attribute && c == '=')) {
                break;
            }
            if (c == '\0') {
                name += kReplacement;
            } else {
                name.push_back(Lower(c));
            }
            ++pos_;
        }
        return name;
    }

    // An attribute value at pos_, decoded; false when the text ends inside it.
    bool Value(std::string& value) {
        std::string raw;
        // The caller has made sure that pos_ is inside the input.
        char q = in_[pos_];
        if (q == '>') {
            return true;  // a missing value: the tag ends here
        }
        if (q == '"' || q == '\'') {
            // Only the same quote ends the value, so a ">" inside quotes does not close the tag.
            std::size_t end = in_.find(q, pos_ + 1);
            if (end == std::string_view::npos) {
                pos_ = in_.size();
                return false;
            }
            raw = in_.substr(pos_ + 1, end - pos_ - 1);
            pos_ = end + 1;
        } else {
            std::size_t end = pos_;
            // An unquoted value takes in "/": "<a href=/x/>" gives the value "/x/", and the tag is
            // not self-closing.
            while (end < in_.size() && !IsHtmlSpace(in_[end]) && in_[end] != '>') {
                ++end;
            }
            raw = in_.substr(pos_, end - pos_);
            pos_ = end;
        }
        ReplaceNul(raw);
        DecodeInto(value, raw, true);
        return true;
    }

    static void ReplaceNul(std::string& s) {
        // The loop ends because the replacement holds no NUL byte itself.
        for (std::size_t at; (at = s.find('\0')) != std::string::npos;) {
            s.replace(at, 1, kReplacement);
        }
    }

    // At "<!".
    void MarkupDeclaration() {
        if (in_.substr(pos_, 2) == "--") {
            pos_ += 2;
            Comment();
            return;
        }
        // pos_ is at most in_.size() here, so the subtraction cannot wrap. The seven letters are
        // compared in lower case; anything else, such as "<![CDATA[x]]>", becomes a comment.
        if (in_.size() - pos_ >= 7) {
            std::string word;
            for (std::size_t k = 0; k < 7; ++k) {
                word.push_back(Lower(in_[pos_ + k]));
            }
            if (word == "doctype") {
                pos_ += 7;
                Doctype();
                return;
            }
        }
        BogusComment();
    }

    // Everything up to the next ">" is a comment ("<?x>", "<!x>", "</3>").
    void BogusComment() {
        // Without a ">" the comment takes the rest of the input. For "<?x>" pos_ stands on the
        // "?", which gives "<!--?x-->".
        std::size_t end = in_.find('>', pos_);
        std::string data(in_.substr(pos_, end == std::string_view::npos ? end : end - pos_));
        pos_ = end == std::string_view::npos ? in_.size() : end + 1;
        WriteComment(std::move(data));
    }

    // After "<!--".
    void Comment() {
        std::string data;
        // "<!-->" and "<!--->" are complete, empty comments. They need their own tests because the
        // loop below looks for two dashes after the opening ones.
        if (At(pos_, '>')) {
            ++pos_;
            WriteComment({});
            return;
        }
        if (At(pos_, '-') && At(pos_ + 1, '>')) {
            pos_ += 2;
            WriteComment({});
            return;
        }
        while (pos_ < in_.size()) {
            char c = in_[pos_];
            if (c == '-' && At(pos_ + 1, '-')) {
                // Comment end: "-->" and "--!>" close it; more dashes are data.
                std::size_t k = pos_ + 2;
                // Every dash beyond two is data: "<!--a--->" holds "a-", its last two dashes being
                // part of the closing.
                while (At(k, '-')) {
                    data.push_back('-');
                    ++k;
                }
                if (At(k, '>')) {
                    pos_ = k + 1;
                    WriteComment(std::move(data));
                    return;
                }
                if (At(k, '!') && At(k + 1, '>')) {
                    pos_ = k + 2;
                    WriteComment(std::move(data));
                    return;
                }
                // At the end of the input a pending "--" or "--!" counts as an unfinished closing
                // and is left out, so "<!--a--" holds "a".
                if (k >= in_.size() || (At(k, '!') && k + 1 >= in_.size())) {
                    pos_ = in_.size();
                    WriteComment(std::move(data));
                    return;
                }
                // The dashes closed nothing, so they become data and the scan resumes behind them:
                // "<!--a--!b-->" holds "a--!b".
                data += At(k, '!') ? "--!" : "--";
                pos_ = At(k, '!') ? k + 1 : k;
                continue;
            }
            if (c == '\0') {
                data += kReplacement;
            } else {
                data.push_back(c);
            }
            ++pos_;
        }
        // A trailing single "-" is part of the closing that never came.
        if (!data.empty() && data.back() == '-' && in_.back() == '-') {
            data.pop_back();
        }
        WriteComment(std::move(data));
    }

    // The data is decoded and only what matters in a comment is escaped again. A ">" is escaped at
    // the start or after "!" or "-", where it could end the comment early: "a--&gt;b" decodes to
    // "a-->b" and is written as "a--&gt;b" again.
    void WriteComment(std::string raw) {
        ReplaceNul(raw);
        std::string data;
        DecodeInto(data, raw, false);
        out_ += "<!--";
        for (std::size_t i = 0; i < data.size(); ++i) {
            char c = data[i];
            if (c == '&') {
                out_ += "&amp;";
            } else if (c == '>' && (i == 0 || data[i - 1] == '!' || data[i - 1] == '-')) {
                out_ += "&gt;";
            } else {
                out_.push_back(c);
            }
        }
        out_ += "-->";
    }

    // After "<!DOCTYPE": its text is everything up to ">", leading white
    // space skipped.
    void Doctype() {
        while (pos_ < in_.size() && IsHtmlSpace(in_[pos_])) {
            ++pos_;
        }
        std::size_t end = in_.find('>', pos_);
        std::string text(in_.substr(pos_, end == std::string_view::npos ? end : end - pos_));
        pos_ = end == std::string_view::npos ? in_.size() : end + 1;
        ReplaceNul(text);
        // The keyword is written in one fixed form while the text keeps its case: "<!doctype
        // HTML>" becomes "<!DOCTYPE HTML>".
        out_ += "<!DOCTYPE ";
        Escape(out_, text);
        out_ += '>';
    }

    // Whether "</" + the open element's name + a name end stands at i.
    bool AppropriateEndTag(std::size_t i) const {
        if (!At(i, '<') || !At(i + 1, '/')) {
            return false;
        }
        std::size_t k = i + 2;
        // The elements that lead here have names made of letters only. The check after the loop
        // rejects "</titles>" for "title", and also a name cut off by the end of the input.
        for (char c : last_start_) {
            if (k >= in_.size() || Lower(in_[k]) != c || !IsAsciiAlpha(in_[k])) {
                return false;
            }
            ++k;
        }
        return k < in_.size() && (IsHtmlSpace(in_[k]) || in_[k] == '/' || in_[k] == '>');
    }

    // lt must be the "<" of an end tag that AppropriateEndTag accepted. The mode goes back to
    // kData so that ordinary markup follows the element.
    void EndRawElement(std::size_t lt) {
        pos_ = lt + 2;
        mode_ = Mode::kData;
        Tag(true);
    }

    // RCDATA (decoded) and RAWTEXT: text up to the end tag of the element.
    void RawText(bool decode) {
        std::size_t i = pos_;
        for (;;) {
            // Other end tags inside the element are text, so the search steps over them. If the
            // right one is missing, the element runs to the end of the input.
            std::size_t lt = in_.find("</", i);
            if (lt == std::string_view::npos || AppropriateEndTag(lt)) {
                std::size_t end = lt == std::string_view::npos ? in_.size() : lt;
                std::string raw(in_.substr(pos_, end - pos_));
                ReplaceNul(raw);
                if (decode) {
                    Text(raw);
                } else {
                    Escape(out_, raw);
                }
                if (lt == std::string_view::npos) {
                    pos_ = in_.size();
                } else {
                    EndRawElement(lt);
                }
                return;
            }
            i = lt + 2;
        }
    }

    // Script data with its escaped and double-escaped states: "<!--" inside
    // a script hides a "<script>...</script>" pair from the end-tag search.
    void ScriptData() {
        // The dash states count the dashes just read, up to two, so that "-->" is recognised. The
        // kDouble states mean a "<script" was seen inside "<!--".
        enum S {
            kNormal,
            kEscaped,
            kEscapedDash,
            kEscapedDashDash,
            kDouble,
            kDoubleDash,
            kDoubleDashDash,
        };
        S s = kNormal;
        std::size_t start = pos_;
        std::size_t i = pos_;
        // Nothing is written during the scan; the whole script text goes out in one piece once its
        // end is known.
        auto flush = [&](std::size_t end) {
            RawChars(in_.substr(start, end - start));
            start = end;
        };
        // The letters after "<" or "</" at i spell "script" and end there.
        auto script_word = [&](std::size_t k) {
            static constexpr std::string_view kWord = "script";
            for (char w : kWord) {
                if (k >= in_.size() || Lower(in_[k]) != w || !IsAsciiAlpha(in_[k])) {
                    return false;
                }
                ++k;
            }
            return k < in_.size() && (IsHtmlSpace(in_[k]) || in_[k] == '/' || in_[k] == '>');
        };
        while (i < in_.size()) {
            char c = in_[i];
            switch (s) {
                case kNormal:
                    if (AppropriateEndTag(i)) {
                        flush(i);
                        EndRawElement(i);
                        return;
                    }
                    if (in_.substr(i, 4) == "<!--") {
                        i += 4;
                        // The dashes of "<!--" count towards the closing, so "<!-->" returns to
                        // kNormal at once.
                        s = kEscapedDashDash;
                        continue;
                    }
                    break;
                case kEscaped:
                case kEscapedDash:
                case kEscapedDashDash:
                    if (c == '-') {
                        s = s == kEscaped ? kEscapedDash : kEscapedDashDash;
                        break;
                    }
                    if (c == '>' && s == kEscapedDashDash) {
                        s = kNormal;
                        break;
                    }
                    // Any other character breaks the run of dashes, "<" included, so the state is
                    // reset before the tag tests.
                    s = kEscaped;
                    if (c == '<') {
                        if (AppropriateEndTag(i)) {
                            flush(i);
                            EndRawElement(i);
                            return;
                        }
                        if (script_word(i + 1)) {
                            // Skips "<" and the six letters, landing on the character that ended
                            // the name.
                            i += 7;
                            s = kDouble;
                            continue;
                        }
                    }
                    break;
                case kDouble:
                case kDoubleDash:
                case kDoubleDashDash:
                    if (c == '-') {
                        s = s == kDouble ? kDoubleDash : kDoubleDashDash;
                        break;
                    }
                    if (c == '>' && s == kDoubleDashDash) {
                        s = kNormal;
                        break;
                    }
                    s = kDouble;
                    // This end tag closes only the inner pair. In "<!--<script></script></script>"
                    // the first "</script>" leads back to kEscaped, and the second one ends the
                    // element.
                    if (c == '<' && At(i + 1, '/') && script_word(i + 2)) {
                        i += 8;
                        s = kEscaped;
                        continue;
                    }
                    break;
            }
            ++i;
        }
        flush(in_.size());
        pos_ = in_.size();
    }

    std::string_view in_;
    // Written only by appending.
    std::string& out_;
    std::size_t pos_ = 0;
    Mode mode_ = Mode::kData;
    // Name of the latest start tag that was not self-closing, in lower case. It is set together
    // with mode_, so in a raw mode it names the open element.
    std::string last_start_;
    // Reused by Text to save allocations, so Text must not be given a view into it.
    std::string scratch_;
};

// The input stream's newlines as the standard normalises them: CR LF and a
// lone CR both become LF.
std::string_view NormaliseNewlines(std::string_view in, std::string& buf) {
    // Without a carriage return the input is returned uncopied. Otherwise the result points into
    // buf, which must outlive it: "a\r\nb\rc" becomes "a\nb\nc".
    if (in.find('\r') == std::string_view::npos) {
        return in;
    }
    buf.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            buf.push_back('\n');
            if (i + 1 < in.size() && in[i + 1] == '\n') {
                ++i;
            }
        } else {
            buf.push_back(in[i]);
        }
    }
    return buf;
}

}  // namespace

std::string DecodeHtmlReferences(std::string_view text, bool in_attribute) {
    std::string out;
    out.reserve(text.size());
    DecodeInto(out, text, in_attribute);
    return out;
}

std::string FormatHot(std::string_view html) {
    // buf may hold the text that in points to, so it has to live until Run is done.
    std::string buf;
    std::string_view in = NormaliseNewlines(html, buf);
    std::string out;
    // The extra room is an estimate for escapes and added classes; the string grows if it falls
    // short.
    out.reserve(in.size() + in.size() / 8 + 16);
    Tokenizer(in, out).Run();
    return out;
}

}  // namespace util
