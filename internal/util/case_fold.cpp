/*
 * Trims Unicode white space and compares UTF-8 texts without regard to case. Both public functions
 * read their input through Decode, which turns bytes that are not valid UTF-8 into values above
 * the Unicode range, so such bytes never count as space and match only themselves. No text is
 * copied: trimming returns a view into the caller's bytes.
 */
#include "internal/util/case_fold.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace util {

namespace {

// One mapping of the folding table. Entries must be sorted by from, because SimpleFold searches
// them by halves.
struct Fold {
    char32_t from, to;
};

constexpr Fold kFolds[] = {
#include "internal/util/case_fold.inc"
};

// Above every code point: where an undecodable byte goes, so it equals
// only itself.
constexpr char32_t kRawByte = 0x110000;

// The code point at s[i] and its length; an undecodable byte stands alone.
char32_t Decode(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t need = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length. Overlong forms fall below it: C0 80 decodes
    // to 0, under 0x80, and is treated as a raw byte.
    char32_t min = 0;
    if (b0 < 0x80) {
        len = 1;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        len = 1;
        return kRawByte + b0;
    }
    // The sequence runs past the end. With E2 82 alone, need is 2 and 0 + 2 >= 2, so E2 stands as
    // a raw byte.
    if (i + need >= s.size()) {
        len = 1;
        return kRawByte + b0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            len = 1;
            return kRawByte + b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        len = 1;
        return kRawByte + b0;
    }
    len = need + 1;
    return cp;
}

char32_t SimpleFold(char32_t cp) {
    // Nothing before 'A' has a case, so digits, spaces and most punctuation skip the search.
    if (cp < 0x41) {
        return cp;
    }
    const auto* end = std::end(kFolds);
    const auto* it = std::lower_bound(std::begin(kFolds), end, cp,
                                      [](const Fold& f, char32_t c) { return f.from < c; });
    return it != end && it->from == cp ? it->to : cp;
}

bool IsUnicodeSpace(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view TrimUnicodeSpace(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t len = 0;
        if (!IsUnicodeSpace(Decode(s, start, len))) {
            break;
        }
        start += len;
    }
    s.remove_prefix(start);
    // From the end: step back over continuation bytes to a lead byte.
    while (!s.empty()) {
        std::size_t lead = s.size() - 1;
        while (lead > 0 && s.size() - lead < 4 &&
               (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) {
            --lead;
        }
        std::size_t len = 0;
        const char32_t cp = Decode(s, lead, len);
        // The character must end exactly at the end of the text. For 'x' followed by a stray 80,
        // lead steps back to 'x', whose length 1 does not reach 2, so trimming stops.
        if (lead + len != s.size() || !IsUnicodeSpace(cp)) {
            break;
        }
        s.remove_suffix(len);
    }
    return s;
}

bool EqualSimpleFold(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        std::size_t la = 0, lb = 0;
        const char32_t ca = Decode(a, i, la);
        const char32_t cb = Decode(b, j, lb);
        if (ca != cb && SimpleFold(ca) != SimpleFold(cb)) {
            return false;
        }
        // Each side advances by its own length, since equal letters may differ in size: "ß" takes
        // two bytes and "ẞ" three. Comparing the sizes up front would therefore be wrong.
        i += la;
        j += lb;
    }
    return i == a.size() && j == b.size();
}

}  // namespace util
