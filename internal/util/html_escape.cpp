#include "internal/util/html_escape.hpp"

#include <array>

namespace util {

namespace {

constexpr unsigned kSetCount = 8;

// For every set and byte, the reference it is written as ("" for itself):
// one table lookup a byte keeps the question normal form's hot loop fast.
using Table = std::array<std::string_view, 256>;

constexpr Table MakeTable(unsigned set) {
    Table t{};
    t['&'] = "&amp;";
    t['<'] = "&lt;";
    t['>'] = "&gt;";
    t['"'] = "&#34;";
    if (set & kEscapeApostrophe) {
        t['\''] = "&#39;";
    }
    if (set & kEscapeCarriageReturn) {
        t['\r'] = "&#13;";
    }
    if (set & kEscapeLineBreaks) {
        t['\n'] = "<br />";
        t['\t'] = "&emsp;";
    }
    return t;
}

constexpr std::array<Table, kSetCount> MakeTables() {
    std::array<Table, kSetCount> all{};
    for (unsigned set = 0; set < kSetCount; ++set) {
        all[set] = MakeTable(set);
    }
    return all;
}

constexpr std::array<Table, kSetCount> kTables = MakeTables();

}  // namespace

void AppendHtmlEscaped(std::string& out, std::string_view s, unsigned set) {
    const Table& table = kTables[set % kSetCount];
    std::size_t plain = 0;  // start of the run not yet written
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::string_view ref = table[static_cast<unsigned char>(s[i])];
        if (!ref.empty()) {
            out.append(s.substr(plain, i - plain));
            out.append(ref);
            plain = i + 1;
        }
    }
    out.append(s.substr(plain));
}

}  // namespace util
