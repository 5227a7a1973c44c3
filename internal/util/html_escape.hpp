#pragma once

#include <string>
#include <string_view>

namespace util {

// Which characters beyond & < > " an escape writes as references. Each reader
// keeps the set its stored output has always had, so what is stored does not
// change with the escape.
enum HtmlEscapeSet : unsigned {
    kEscapeMarkup = 0,                // & < > " only
    kEscapeApostrophe = 1u << 0,      // ' as &#39;
    kEscapeCarriageReturn = 1u << 1,  // \r as &#13;
    kEscapeLineBreaks = 1u << 2,      // \n as <br />, \t as &emsp;
};

// Appends s to out with & < > " as &amp; &lt; &gt; &#34; and the extra
// characters of set escaped as given there.
void AppendHtmlEscaped(std::string& out, std::string_view s, unsigned set);

inline std::string HtmlEscaped(std::string_view s, unsigned set) {
    std::string out;
    out.reserve(s.size());
    AppendHtmlEscaped(out, s, set);
    return out;
}

}  // namespace util
