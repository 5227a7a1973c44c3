#include "internal/util/html_escape.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each reader's set, as its stored output has it: the question normal form
// and the HTML reader (' and \r), the Word reader (markup only), the Google
// document reader (' and line breaks).
TEST(HtmlEscape, EachSetEscapesItsCharactersOnly) {
    const std::string all = "a&b<c>d\"e'f\rg\nh\ti";
    struct Case {
        const char* name;
        unsigned set;
        const char* want;
    };
    for (const Case& c : std::vector<Case>{
             {"markup", util::kEscapeMarkup, "a&amp;b&lt;c&gt;d&#34;e'f\rg\nh\ti"},
             {"normal form", util::kEscapeApostrophe | util::kEscapeCarriageReturn,
              "a&amp;b&lt;c&gt;d&#34;e&#39;f&#13;g\nh\ti"},
             {"document text", util::kEscapeApostrophe | util::kEscapeLineBreaks,
              "a&amp;b&lt;c&gt;d&#34;e&#39;f\rg<br />h&emsp;i"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(util::HtmlEscaped(all, c.set), c.want);
    }
}

TEST(HtmlEscape, AppendsAfterWhatIsThere) {
    std::string out = "<p>";
    util::AppendHtmlEscaped(out, "", util::kEscapeMarkup);
    util::AppendHtmlEscaped(out, "&&", util::kEscapeMarkup);
    util::AppendHtmlEscaped(out, "\xC3\xA9 ok", util::kEscapeMarkup);
    EXPECT_EQ(out, "<p>&amp;&amp;\xC3\xA9 ok");
}

}  // namespace
