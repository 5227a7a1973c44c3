/*
 * Tests small text helpers: snake case names, field replacement in templates, letters for indexes,
 * an all-empty check and path cleaning. They are called as plain functions of their arguments, and
 * most expectations sit in tables of input and exact output.
 */
#include "internal/util/strings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SnakeCase, Table) {
    struct Case {
        std::string in;
        std::string want;
    };
    // In a run of capitals the break comes before the last one if a small letter follows, so
    // "HTTPServer" splits before "S" while "ABC" stays whole. Digits stay with the word before
    // them: "Code01Max" becomes "code01_max".
    std::vector<Case> cases = {
        {"KodeBanksoal", "kode_banksoal"},
        {"NoUjian", "no_ujian"},
        {"TotalPart", "total_part"},
        {"BanksoalId", "banksoal_id"},
        {"HTTPServer", "http_server"},
        {"UserID", "user_id"},
        {"Code01Max", "code01_max"},
        {"TipeSoal1", "tipe_soal1"},
        {"Id", "id"},
        {"ABC", "abc"},
        {"kode_banksoal", "kode_banksoal"},
        {"kode", "kode"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::ToSnakeCase(c.in), c.want) << c.in;
    }
}

TEST(TemplateReplace, FieldActions) {
    const std::map<std::string, std::string> base = {{"BaseURL", "https://cbt.sch.id"}};
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    // A text with an action that cannot be read comes back unchanged, even where its other fields
    // are valid. An unknown name is different: it prints "<no value>" and the rest goes on. A
    // field of a field fails later, while output is being produced, so the text up to that point
    // is kept.
    std::vector<Case> cases = {
        {"two places", "<img src=\"{{.BaseURL}}/wormhole/a.png\"><img src=\"{{.BaseURL}}/b\">",
         "<img src=\"https://cbt.sch.id/wormhole/a.png\"><img src=\"https://cbt.sch.id/b\">"},
        {"spaces inside the braces", "{{ .BaseURL }}/x", "https://cbt.sch.id/x"},
        {"missing name", "{{.Other}}|{{.BaseURL}}", "<no value>|https://cbt.sch.id"},
        {"unclosed", "{{.BaseURL}}/a {{ b", "{{.BaseURL}}/a {{ b"},
        {"single closing brace", "{{.BaseURL}/a", "{{.BaseURL}/a"},
        {"not a field action", "x^{{2}} {{.BaseURL}}", "x^{{2}} {{.BaseURL}}"},
        {"empty action", "{{}} {{.BaseURL}}", "{{}} {{.BaseURL}}"},
        {"closing braces alone are text", "a }} b {{.BaseURL}}", "a }} b https://cbt.sch.id"},
        {"chained field stops the output", "a{{.BaseURL}}b{{.BaseURL.X}}c", "ahttps://cbt.sch.idb"},
        {"no actions", "<p>biasa</p>", "<p>biasa</p>"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(util::TemplateReplace(c.in, base), c.want);
    }
    // Values are inserted as they are, not escaped.
    EXPECT_EQ(util::TemplateReplace("{{.V}}", {{"V", "<b>&</b>"}}), "<b>&</b>");
    // The helper supplies its second argument as BaseURL, so callers need no map.
    EXPECT_EQ(util::ImageTemplateReplacer("{{.BaseURL}}/wormhole/p.png", "http://h:1"),
              "http://h:1/wormhole/p.png");
}

TEST(SmallStrings, ToCharAndCheckAllEmpty) {
    EXPECT_EQ(util::ToChar(0), "A");
    EXPECT_EQ(util::ToChar(25), "Z");
    // Indexes outside 0 to 25 give an empty string, not a character beyond the letters.
    EXPECT_EQ(util::ToChar(26), "");
    EXPECT_EQ(util::ToChar(-1), "");

    EXPECT_TRUE(util::CheckAllEmpty("", "", "", ""));
    // A single space counts as content; nothing is trimmed.
    EXPECT_FALSE(util::CheckAllEmpty("", "", "", " "));
    // With no arguments there is no non-empty one, so the answer is true.
    EXPECT_TRUE(util::CheckAllEmpty());
    std::vector<std::string> row = {"", "", "x", ""};
    // The first three cells include the "x" at index 2; the first two do not.
    EXPECT_FALSE(util::CheckAllEmpty(std::span<const std::string>(row).subspan(0, 3)));
    EXPECT_TRUE(util::CheckAllEmpty(std::span<const std::string>(row).subspan(0, 2)));
}

TEST(Paths, CleanAndJoin) {
    struct Case {
        std::string a, b, want;
    };
    // A relative path keeps a ".." it cannot resolve, so "a" with "../../b" gives "../b", while at
    // the root it is dropped because "/" has no parent.
    std::vector<Case> joins = {
        {"zux-setting", "a.png", "zux-setting/a.png"},
        {"a//b/", "c", "a/b/c"},
        {"a", "../b", "b"},
        {"a", "../../b", "../b"},
        {"/srv/storage/", "./x/../y", "/srv/storage/y"},
        {"/", "../x", "/x"},
        {"", "x/", "x"},
        {"", "", ""},
    };
    for (const auto& c : joins) {
        EXPECT_EQ(util::PathJoin(c.a, c.b), c.want) << c.a << " + " << c.b;
    }
    // Cleaning an empty path gives ".", unlike joining two empty parts, which gives an empty
    // string.
    EXPECT_EQ(util::PathClean(""), ".");
    EXPECT_EQ(util::PathClean("a/.."), ".");
    EXPECT_EQ(util::PathClean("//a///b"), "/a/b");
}

}  // namespace
