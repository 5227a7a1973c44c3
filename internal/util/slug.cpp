/*
 * Turns a title into a lower-case ASCII name in one scan and two clean-up steps. The scan decodes
 * the trimmed text one code point at a time and maps each to letters, a word or a dash, with a
 * table for accented Latin letters. Only then are runs of dashes merged and the ends trimmed,
 * because the mapping itself creates new dashes.
 */
#include "internal/util/slug.hpp"

#include <cctype>
#include <iterator>

namespace util {

namespace {

// Lowercase ASCII of U+00C0 to U+017F; "" where the character is no letter.
constexpr const char* kLatin[] = {
    "a", "a", "a",  "a",  "a", "a", "ae", "c",  "e",  "e", "e", "e", "i",  "i",  "i", "i", "d", "n",
    "o", "o", "o",  "o",  "o", "",  "o",  "u",  "u",  "u", "u", "y", "th", "ss", "a", "a", "a", "a",
    "a", "a", "ae", "c",  "e", "e", "e",  "e",  "i",  "i", "i", "i", "d",  "n",  "o", "o", "o", "o",
    "o", "",  "o",  "u",  "u", "u", "u",  "y",  "th", "y", "a", "a", "a",  "a",  "a", "a", "c", "c",
    "c", "c", "c",  "c",  "c", "c", "d",  "d",  "d",  "d", "e", "e", "e",  "e",  "e", "e", "e", "e",
    "e", "e", "g",  "g",  "g", "g", "g",  "g",  "g",  "g", "h", "h", "h",  "h",  "i", "i", "i", "i",
    "i", "i", "i",  "i",  "i", "i", "ij", "ij", "j",  "j", "k", "k", "k",  "l",  "l", "l", "l", "l",
    "l", "l", "l",  "l",  "l", "n", "n",  "n",  "n",  "n", "n", "n", "n",  "n",  "o", "o", "o", "o",
    "o", "o", "oe", "oe", "r", "r", "r",  "r",  "r",  "r", "s", "s", "s",  "s",  "s", "s", "s", "s",
    "t", "t", "t",  "t",  "t", "t", "u",  "u",  "u",  "u", "u", "u", "u",  "u",  "u", "u", "u", "u",
    "w", "w", "y",  "y",  "y", "z", "z",  "z",  "z",  "z", "z", "s",
};
// The table is indexed by code point minus 0xC0, so a missing entry would shift all letters after
// it.
static_assert(std::size(kLatin) == 0x180 - 0xC0);

// One code point of valid UTF-8 at text[i], its length in len; -1 for a
// broken sequence (len 1).
long NextCodePoint(std::string_view text, std::size_t i, std::size_t& len) {
    auto c = static_cast<unsigned char>(text[i]);
    len = 1;
    if (c < 0x80) {
        return c;
    }
    // The lead byte gives the length: 110 in its top bits means 2, 1110 means 3, 11110 means 4. A
    // continuation byte in this place gives 0 and counts as broken.
    std::size_t need = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (need == 0 || i + need > text.size()) {
        return -1;
    }
    // The mask keeps the payload bits of the lead byte, five for a length of 2. Bytes C3 A9 give
    // 3, then 3 * 64 + 0x29 = 0xE9, which the table maps to "e".
    long cp = c & (0x7F >> need);
    for (std::size_t k = 1; k < need; ++k) {
        auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) {
            // len is still 1 here, so the scan resumes at the very next byte and a good character
            // after a cut-off sequence is kept.
            return -1;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    len = need;
    return cp;
}

}  // namespace

std::string Slug(std::string_view title) {
    std::string out;
    // Surrounding white space goes first, so it leaves no dash behind.
    std::size_t begin = 0, end = title.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(title[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(title[end - 1]))) {
        --end;
    }
    for (std::size_t i = begin; i < end;) {
        std::size_t len = 1;
        const long cp = NextCodePoint(title, i, len);
        i += len;
        if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '-' || cp == '_') {
            out.push_back(static_cast<char>(cp));
        } else if (cp >= 'A' && cp <= 'Z') {
            out.push_back(static_cast<char>(cp - 'A' + 'a'));
        } else if (cp == '&') {
            out += "and";
        } else if (cp == '@') {
            out += "at";
        } else if (cp >= 0xC0 && cp < 0x180 && *kLatin[cp - 0xC0] != '\0') {
            out += kLatin[cp - 0xC0];
        } else {
            // Broken bytes arrive here as -1, along with spaces, punctuation and the table's empty
            // entries.
            out.push_back('-');
        }
    }
    std::string collapsed;
    for (char c : out) {
        // Only dashes are merged: "a - b" became "a---b" and ends as "a-b", while "a__b" keeps
        // both underscores.
        if (c == '-' && !collapsed.empty() && collapsed.back() == '-') {
            continue;
        }
        collapsed.push_back(c);
    }
    auto edge = [](char c) { return c == '-' || c == '_'; };
    std::size_t b = 0, e = collapsed.size();
    // A title with nothing usable has shrunk to "-" by now, and trimming it gives an empty string.
    while (b < e && edge(collapsed[b])) {
        ++b;
    }
    while (e > b && edge(collapsed[e - 1])) {
        --e;
    }
    return collapsed.substr(b, e - b);
}

}  // namespace util
