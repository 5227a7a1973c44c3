/*
 * Tables for trimming and for caseless comparison of UTF-8 text, with malformed bytes among the
 * inputs: those must come through unchanged and must not match anything but themselves.
 */
#include "internal/util/case_fold.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Space goes from both ends only, so the inner blanks of "a b" stay. Wide spaces such as U+3000
// take three bytes and must be removed whole.
TEST(CaseFoldTest, TrimsUnicodeSpaceOnly) {
    struct Case {
        std::string in, want;
    };
    for (const auto& c : std::vector<Case>{
             {"  a b  ", "a b"},
             {"\t\r\n\v\fx\n", "x"},
             {"\u00a0\u2003x\u3000\u2029", "x"},
             {"\u200bx", "\u200bx"},  // a zero-width space is not white space
             {"   ", ""},
             {"", ""},
             {"\xc2 x \xc2", "\xc2 x \xc2"},  // a broken lead byte is not space
             {"x\xe3\x80", "x\xe3\x80"},      // nor a cut-off ideographic space
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(util::TrimUnicodeSpace(c.in), c.want);
    }
}

// Simple folding maps one character to one character. So ẞ equals ß, but ß does not equal "ss",
// and the three sigmas are all alike.
TEST(CaseFoldTest, ComparesUnderSimpleFolding) {
    struct Case {
        std::string a, b;
        bool want;
    };
    for (const auto& c : std::vector<Case>{
             {"Jakarta", "jAKARTA", true},
             {"Straße", "STRAẞE", true},
             {"straße", "strasse", false},
             {"ΣΊΣΥΦΟΣ", "σίσυφος", true},
             {"σ", "ς", true},
             {"\u212a", "k", true},  // the Kelvin sign
             {"İ", "i", false},
             {"ǅ", "ǆ", true},
             {"abc", "ab", false},
             {"", "", true},
             {"\xff", "\xff", true},
             {"\xff", "\xfe", false},
             {"\xc3", "\xc3\xa9", false},
         }) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(util::EqualSimpleFold(c.a, c.b), c.want);
        // Run in both orders, since the answer must not depend on which text comes first.
        EXPECT_EQ(util::EqualSimpleFold(c.b, c.a), c.want);
    }
}

}  // namespace
