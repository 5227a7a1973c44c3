/*
 * Runs the HTML normaliser over a table of inputs and compares each result byte for byte with the
 * expected text, then tries the reference decoder directly. A table row passes through FormatHot
 * once, and its output goes through again unless the row opts out, which shows that normal form is
 * a fixed point. Rows opt out where raw text has been escaped, because the next pass would escape
 * the new ampersands too. The tests share constants and no changing state, so they can run in any
 * order.
 */
#include "internal/util/format_hot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One table row. It is an aggregate, so a row that stops after want gets stable = true. Rows pass
// false when the output holds escaped raw text: in a style element "&lt;" is not decoded but
// becomes "&amp;lt;", and another pass would make it "&amp;amp;lt;".
struct Case {
    const char* name;
    std::string in;
    std::string want;
    bool stable = true;  // a second pass leaves the result as it is
};

// UTF-8 bytes of U+00A0. The expected text holds the character itself, since the normal form does
// not write it back as a reference.
const std::string kNbsp = "\xC2\xA0";
// UTF-8 bytes of U+FFFD, expected for numeric references that name no usable character: zero, a
// surrogate such as D800, a value above 10FFFF, or one too long for an integer.
const std::string kFffd = "\xEF\xBF\xBD";
// Starts with a space so that it can follow the tag name or the last attribute directly. A cell's
// own class stays in front of it, giving two class attributes; a cell that already has exactly
// this value gets no second copy.
const std::string kCell = R"( class="px-1 border border-gray-400")";

// Rows are grouped by table cells, references, attributes and tags, comments, raw text, and line
// ends or cut-off input. Some expectations depend on one another: a literal carriage return
// becomes a newline, so "&#13;" has to stay a reference, or the second pass would change it.
std::vector<Case> Cases() {
    return {
        {"cell with its own class", R"(<TD class="x">a < b&nbsp;</TD>)",
         R"(<td class="x")" + kCell + ">a &lt; b" + kNbsp + "</td>"},
        {"cell without class", "<table><tr><td>1</td><TD\tid=c>2</td></tr></table>",
         "<table><tr><td" + kCell + ">1</td><td id=\"c\"" + kCell + ">2</td></tr></table>"},
        {"cell that already has the class", "<td" + kCell + ">x</td>", "<td" + kCell + ">x</td>"},
        {"cell class written in another spelling",
         "<td CLASS='px-1 border border-gray-400' class=y>x</td>",
         "<td class=\"px-1 border border-gray-400\" class=\"y\">x</td>"},
        {"self-closing cell and other tags", "<td/><th>h</th><tdx>", "<td/><th>h</th><tdx>"},

        {"named references with and without semicolon",
         "&lt;&amp;&AMP;&copy &notin; &notit; &not &nosuch; &; & x &amp",
         "&lt;&amp;&amp;\xC2\xA9 \xE2\x88\x89 \xC2\xACit; \xC2\xAC &amp;nosuch; &amp;; &amp; x "
         "&amp;"},
        {"reference needing two code points", "&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},
        {"longest name wins", "&notinva;&notinvb", "\xE2\x88\x89\xC2\xACinvb"},
        {"numeric references", "&#65;&#x42;&#X43&#0;&#x110000;&#xD800;&#128;&#150;&#x81;&#13;",
         "ABC" + kFffd + kFffd + kFffd + "\xE2\x82\xAC\xE2\x80\x93\xC2\x81&#13;"},
        {"numeric reference that overflows", "&#99999999999999999999;x", kFffd + "x"},
        {"numeric references without digits", "&#; &#x; &#xg", "&amp;#; &amp;#x; &amp;#xg"},
        {"quotes and apostrophes in text", R"("it's")", "&#34;it&#39;s&#34;"},
        {"placeholder passes", R"(<img src="{{.BaseURL}}/wormhole/a.png">)",
         R"(<img src="{{.BaseURL}}/wormhole/a.png">)"},

        {"attributes without values and in every quoting",
         R"(<INPUT Disabled a=1 b='2"' c="3'" d = 4 e=>)",
         R"(<input disabled="" a="1" b="2&#34;" c="3&#39;" d="4" e="">)"},
        {"duplicate attributes are kept in order", "<p id=a ID=b id=c>",
         R"(<p id="a" id="b" id="c">)"},
        {"references in attribute values", R"(<a href="?x=1&copy=2&amp;y=&lt;" title=&notit;>)",
         R"(<a href="?x=1&amp;copy=2&amp;y=&lt;" title="&amp;notit;">)"},
        {"equals sign that starts a name", "<p =x ==y =>", R"(<p =x="=y" =="">)"},
        {"missing space between attributes", R"(<p a="1"b="2">)", R"(<p a="1" b="2">)"},
        {"self-closing tags", "<BR/><img src=x /><p / a>", R"(<br/><img src="x"/><p a="">)"},
        {"end tags drop their attributes", "</P id=x></br/>", "</p></br>"},
        {"tag name is what follows the bracket", "<a=b>x</a=b>", "<a=b>x</a=b>"},

        {"comments", "<!-- a &amp; b --><!----><!-->x<!--->y<!--z--!>",
         "<!-- a &amp; b --><!----><!---->x<!---->y<!--z-->"},
        {"comment greater-than after dash or bang", "<!-- a ->b !>c >d -->",
         "<!-- a -&gt;b !&gt;c >d -->"},
        {"comment with dashes inside", "<!--a---><!--b--x-->", "<!--a---><!--b--x-->"},
        {"comment cut off by the end", "x<!--abc--", "x<!--abc-->"},
        {"bogus comments", "<?xml v?><!x><![CDATA[c]]></3>",
         "<!--?xml v?--><!--x--><!--[CDATA[c]]--><!--3-->"},
        {"doctype", "<!doctype HTML><!DOCTYPE>", "<!DOCTYPE HTML><!DOCTYPE >"},

        {"raw text in script is escaped, not decoded",
         R"(<script>if (a<b && c) x="&amp;"</SCRIPT >z)",
         R"(<script>if (a&lt;b &amp;&amp; c) x=&#34;&amp;amp;&#34;</script>z)", false},
        {"raw text in style", "<style>p>b{content:'&lt;'}</style><b>&lt;</b>",
         "<style>p&gt;b{content:&#39;&amp;lt;&#39;}</style><b>&lt;</b>", false},
        {"another element's end tag does not end raw text", "<style>a</p></styles></style>",
         "<style>a&lt;/p&gt;&lt;/styles&gt;</style>", false},
        {"escaped script hides a nested script", "<script><!--<script>x</script>y</script>z",
         "<script>&lt;!--&lt;script&gt;x&lt;/script&gt;y</script>z", false},
        {"escaped script ends at its end tag", "<script><!-- a --></script>b",
         "<script>&lt;!-- a --&gt;</script>b", false},
        {"textarea decodes references", "<textarea>&lt;b&gt; <i></textarea>",
         "<textarea>&lt;b&gt; &lt;i&gt;</textarea>"},
        {"plaintext runs to the end", "<plaintext></plaintext>&amp;",
         "<plaintext>&lt;/plaintext&gt;&amp;amp;", false},
        {"self-closing script is no raw text", "<script/><b>&amp;</b>", "<script/><b>&amp;</b>"},

        {"carriage returns", "a\r\nb\rc<p title=\"x\r\ny\">\r", "a\nb\nc<p title=\"x\ny\">\n"},
        {"less-than that opens no tag", "a < b <3 </>c </ d", "a &lt; b &lt;3 c <!-- d-->"},
        {"tag cut off by the end is dropped", "a<b class=\"x", "a"},
        {"end-tag opener at the end", "a</", "a&lt;/"},
        {"non-ASCII text passes", "<p>Ibu \xE2\x80\x94 \xF0\x9F\x98\x80</p>",
         "<p>Ibu \xE2\x80\x94 \xF0\x9F\x98\x80</p>"},
        {"empty", "", ""},
    };
}

TEST(FormatHot, NormalForm) {
    // The loop keeps the returned temporary vector alive until it ends, so c may be a reference.
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string got = util::FormatHot(c.in);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, with
        // SCOPED_TRACE naming the row that failed.
        EXPECT_EQ(got, c.want);
        if (c.stable) {
            // Saving a question again must not change (or grow) its HTML.
            EXPECT_EQ(util::FormatHot(got), got);
        }
    }
}

// The second argument selects the attribute rule, under which an old name without a semicolon
// stays text when "=" or a letter or digit follows. This keeps query strings such as "?x=1&copy=2"
// intact.
TEST(FormatHot, AttributeRuleForLegacyReferencesOnlyInAttributes) {
    // In text the longest known name wins: "&notit" is read as "&not" followed by "it".
    EXPECT_EQ(util::DecodeHtmlReferences("&copy=1&notit", false), "\xC2\xA9=1\xC2\xACit");
    EXPECT_EQ(util::DecodeHtmlReferences("&copy=1&notit", true), "&copy=1&notit");
    // Even in an attribute a semicolon completes the reference, and so does the end of the input,
    // where nothing follows "&not".
    EXPECT_EQ(util::DecodeHtmlReferences("&copy;=1&not", true), "\xC2\xA9=1\xC2\xAC");
}

}  // namespace
