#pragma once

#include <string>
#include <string_view>

namespace util {

// A text as the part of a file name: surrounding white space trimmed, "&"
// read as "and" and "@" as "at", Latin letters up to U+017F transliterated,
// lower case; every other character (and broken UTF-8) a "-", runs of "-"
// made one, "-" and "_" trimmed from both ends.
std::string Slug(std::string_view text);

}  // namespace util
