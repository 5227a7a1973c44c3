#pragma once

#include <string>
#include <string_view>

namespace util {

// The normal form in which question HTML is stored: the text is tokenized as
// an HTML fragment (the standard's tokenizer from its data state; no tree is
// built, so no tag is added, closed, moved or dropped) and every token is
// written back in one canonical spelling: references decoded and the five
// markup characters escaped, names lower-cased, attribute values in double
// quotes, "/>" for self-closing tags. Every table cell gets the border class
// the front ends style tables with, once: a cell that already carries it is
// left as it is, so saving a question again does not grow it.
std::string FormatHot(std::string_view html);

// Text with its character references decoded as the tokenizer does in text
// (in_attribute false) or in an attribute value.
std::string DecodeHtmlReferences(std::string_view text, bool in_attribute);

}  // namespace util
