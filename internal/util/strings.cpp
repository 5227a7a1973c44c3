/*
 * Text helpers that work on bytes and keep no state between calls. Template filling parses the
 * whole text into segments first and writes output only if that succeeds. Snake case is done in
 * two passes over the text, the second working on the result of the first, and lowered at the end.
 * The path functions are purely lexical and do not look at the file system; joining is a
 * concatenation followed by cleaning.
 */
#include "internal/util/strings.hpp"

#include <optional>
#include <vector>

namespace util {

namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Identifiers as the template language knows them; bytes of multi-byte UTF-8
// sequences count as letters.
bool IsIdentStart(char c) {
    // The cast is needed where char is signed: a byte from 0x80 up would be negative there and
    // fail the comparison.
    return IsUpper(c) || IsLower(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }

// Length of the UTF-8 sequence that starts with c (1 for a stray byte).
std::size_t RuneLen(char c) {
    // The length comes from the lead byte alone, so the sequence may run past the end of the text;
    // ToSnakeCase clamps its step for that reason.
    auto u = static_cast<unsigned char>(c);
    if (u >= 0xF0) {
        return 4;
    }
    if (u >= 0xE0) {
        return 3;
    }
    if (u >= 0xC0) {
        return 2;
    }
    return 1;
}

// One piece of a parsed template. An empty chain is what marks a literal, so the parser must not
// store an action without names. The text is a view into the parsed template, which has to outlive
// the segment.
struct Segment {
    std::string_view text;           // literal text, when chain is empty
    std::vector<std::string> chain;  // field names of an action
};

// Parses the supported subset; nullopt when any "{{" is not a field action.
std::optional<std::vector<Segment>> ParseTemplate(std::string_view s) {
    std::vector<Segment> out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t open = s.find("{{", i);
        if (open == std::string_view::npos) {
            out.push_back({s.substr(i), {}});
            break;
        }
        // Two actions side by side have no literal between them, so none is stored.
        if (open > i) {
            out.push_back({s.substr(i, open - i), {}});
        }
        std::size_t j = open + 2;
        while (j < s.size() && IsSpace(s[j])) {
            ++j;
        }
        Segment action;
        while (j < s.size() && s[j] == '.') {
            ++j;
            std::size_t start = j;
            // Each dot needs a name right after it, so "{{.}}" and "{{.1a}}" make the whole parse
            // fail.
            if (j >= s.size() || !IsIdentStart(s[j])) {
                return std::nullopt;
            }
            while (j < s.size() && IsIdentChar(s[j])) {
                ++j;
            }
            action.chain.emplace_back(s.substr(start, j - start));
        }
        // No leading dot was found, as in "{{}}" or "{{if .A}}".
        if (action.chain.empty()) {
            return std::nullopt;
        }
        while (j < s.size() && IsSpace(s[j])) {
            ++j;
        }
        // Here j is at most s.size(), so compare cannot throw. At the end of the text it compares
        // an empty rest and fails, which is how an unclosed action is caught.
        if (s.compare(j, 2, "}}") != 0) {
            return std::nullopt;
        }
        out.push_back(std::move(action));
        i = j + 2;
    }
    return out;
}

}  // namespace

std::string TemplateReplace(std::string_view text,
                            const std::map<std::string, std::string>& values) {
    // Parsing ends before anything is written, so a bad action late in the text also leaves the
    // earlier ones unfilled.
    auto parsed = ParseTemplate(text);
    if (!parsed) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (const auto& seg : *parsed) {
        if (seg.chain.empty()) {
            out.append(seg.text);
            continue;
        }
        // With X set to "1", "a{{.X}}b{{.Y.Z}}c" gives "a1b".
        if (seg.chain.size() > 1) {
            // A field of a text value cannot be evaluated: execution stops and
            // what was written so far is the result.
            return out;
        }
        auto it = values.find(seg.chain.front());
        // The value is appended as it is and not parsed again, so a "{{" inside it stays in the
        // output.
        out.append(it != values.end() ? it->second : std::string("<no value>"));
    }
    return out;
}

std::string ImageTemplateReplacer(std::string_view text, std::string_view base_url) {
    return TemplateReplace(text, {{"BaseURL", std::string(base_url)}});
}

std::string ToChar(int i) {
    if (i < 0 || i > 25) {
        return "";
    }
    return std::string(1, static_cast<char>('A' + i));
}

bool CheckAllEmpty(std::span<const std::string> texts) {
    for (const auto& t : texts) {
        if (!t.empty()) {
            return false;
        }
    }
    return true;
}

std::string ToSnakeCase(std::string_view text) {
    // First pass: "(.)([A-Z][a-z]+)" -> "${1}_${2}", leftmost matches, no
    // overlap. "." is any character but a newline.
    std::string first;
    first.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        // A newline gets length 0, which rules out a match starting on it, since "." does not
        // match it.
        std::size_t len = text[i] == '\n' ? 0 : RuneLen(text[i]);
        std::size_t cap = i + len;
        // An upper-case letter splits off only when a lower-case one follows. In "HTTPServer" the
        // first such place is "P" before "Se", giving "HTTP_Server"; "UserID" has none and is left
        // to the second pass.
        if (len > 0 && cap + 1 < text.size() && IsUpper(text[cap]) && IsLower(text[cap + 1])) {
            std::size_t end = cap + 1;
            while (end < text.size() && IsLower(text[end])) {
                ++end;
            }
            first.append(text.substr(i, len));
            first.push_back('_');
            first.append(text.substr(cap, end - cap));
            // Going on behind the word means its last letter cannot start another match. "aBcDe"
            // becomes "a_BcDe" here, and the second pass adds the other underscore to give
            // "a_Bc_De".
            i = end;
            continue;
        }
        // A sequence cut off by the end of the text is copied as far as it goes; a newline moves
        // on by one byte so that the loop advances.
        std::size_t step = len == 0 ? 1 : std::min(len, text.size() - i);
        first.append(text.substr(i, step));
        i += step;
    }
    // Second pass: "([a-z0-9])([A-Z])" -> "${1}_${2}".
    std::string second;
    second.reserve(first.size() + 8);
    for (std::size_t k = 0; k < first.size();) {
        char c = first[k];
        if ((IsLower(c) || IsDigit(c)) && k + 1 < first.size() && IsUpper(first[k + 1])) {
            second.push_back(c);
            second.push_back('_');
            second.push_back(first[k + 1]);
            k += 2;
            continue;
        }
        second.push_back(c);
        ++k;
    }
    for (auto& c : second) {
        if (IsUpper(c)) {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return second;
}

std::string PathClean(std::string_view path) {
    if (path.empty()) {
        return ".";
    }
    bool rooted = path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    // The bound is inclusive because i may equal the size after a trailing slash, which yields one
    // last empty part. After the final part i is size + 1 and the loop ends.
    while (i <= path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        std::string_view part = path.substr(i, slash - i);
        i = slash + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // A ".." removes the name before it. With no name left, a relative path keeps it and a
            // rooted one drops it: "a/../../b" gives "../b", but "/../b" gives "/b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) {
            out.push_back('/');
        }
        out.append(parts[k]);
    }
    // Names that cancel out, as in "a/..", leave nothing, and "." stands for that.
    return out.empty() ? "." : out;
}

std::string PathJoin(std::string_view a, std::string_view b) {
    if (a.empty() && b.empty()) {
        return "";
    }
    // Empty parts are handled before the join, because a "/" put in front of b would make a
    // relative path rooted.
    if (a.empty()) {
        return PathClean(b);
    }
    if (b.empty()) {
        return PathClean(a);
    }
    // A leading slash in b does not restart the path: "a" and "/b" give "a/b". A ".." in b is
    // resolved against a, so "a" and "../b" give "b".
    std::string joined(a);
    joined.push_back('/');
    joined.append(b);
    return PathClean(joined);
}

std::vector<std::string> SplitComma(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (true) {
        auto hit = text.find(',', pos);
        // After a trailing comma pos equals the size, which substr allows, and the last part is
        // empty: "a," gives {"a",""}.
        out.emplace_back(text.substr(pos, hit == std::string_view::npos ? text.npos : hit - pos));
        if (hit == std::string_view::npos) {
            return out;
        }
        pos = hit + 1;
    }
}

// Undoes SplitComma. The other way round it holds only for a non-empty list whose parts have no
// comma: an empty list gives "", which splits into one empty part.
std::string JoinComma(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        out += parts[i];
    }
    return out;
}

}  // namespace util
