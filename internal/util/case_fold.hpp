#pragma once

#include <string_view>

namespace util {

// The text without Unicode white space (the White_Space property) at either
// end; bytes that are not UTF-8 are never space.
std::string_view TrimUnicodeSpace(std::string_view s);

// Whether the two UTF-8 texts are equal code point by code point under
// Unicode simple case folding ("Straße" and "STRAẞE" are, "ß" and "ss" are
// not). A byte that is not UTF-8 equals only the same byte.
bool EqualSimpleFold(std::string_view a, std::string_view b);

}  // namespace util
