/*
 * Runs a table of raw query strings through api::QueryPage and checks the page and perPage that
 * come back. Each request is read three times, once without naming a rule, once with
 * kEmptyAsAbsent and once with kClamp, so a row shows side by side where the rules part: at keys
 * without a value and at numbers beyond int.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "internal/api/query.hpp"

namespace {

using api::PageRule;

constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

// One value of `page` (and the same of `perPage`) and what each rule reads.
struct Case {
    std::string name;
    std::string query;  // the raw query; "" for none
    // Expected when no rule is passed: a missing key gives 1 and 35, but text that is not wholly a
    // number gives 0, so "3x" is 0 and not 3.
    int zero_page, zero_per;
    // Parts from the pair above only for a key without a value: "page=" gives 1 here and 0 there.
    int empty_page, empty_per;
    // Parts from the first pair only beyond int: 99999999999 becomes kMax, while letters still
    // give 0.
    int clamp_page, clamp_per;
};

// Pins the three answers the lists give to values that are not plain
// numbers, so the one reader keeps each list's replies.
TEST(QueryPage, EachRuleKeepsItsAnswers) {
    const std::vector<Case> cases = {
        {"absent", "", 1, 35, 1, 35, 1, 35},
        {"numbers", "page=3&perPage=10", 3, 10, 3, 10, 3, 10},
        {"negative", "page=-2&perPage=-1", -2, -1, -2, -1, -2, -1},
        {"zero", "page=0&perPage=0", 0, 0, 0, 0, 0, 0},
        {"empty", "page=&perPage=", 0, 0, 1, 35, 0, 0},
        {"no equals sign", "page&perPage", 0, 0, 1, 35, 0, 0},
        {"letters", "page=abc&perPage=x", 0, 0, 0, 0, 0, 0},
        {"trailing text", "page=3x&perPage=10.5", 0, 0, 0, 0, 0, 0},
        {"plus sign", "page=%2B3&perPage=+4", 0, 0, 0, 0, 0, 0},
        {"leading space", "page=%203&perPage=%204", 0, 0, 0, 0, 0, 0},
        {"lone minus", "page=-&perPage=-", 0, 0, 0, 0, 0, 0},
        {"past int", "page=99999999999&perPage=-99999999999", 0, 0, 0, 0, kMax, kMin},
        {"past long long", "page=99999999999999999999999&perPage=-99999999999999999999999", 0, 0, 0,
         0, kMax, kMin},
        {"int limits", "page=2147483647&perPage=-2147483648", kMax, kMin, kMax, kMin, kMax, kMin},
        {"only page", "page=4", 4, 35, 4, 35, 4, 35},
        {"first of two", "page=5&page=6", 5, 35, 5, 35, 5, 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web::Request req;
        req.raw_query = c.query;
        const auto zero = api::QueryPage(req);
        EXPECT_EQ(zero.page, c.zero_page);
        EXPECT_EQ(zero.perPage, c.zero_per);
        const auto empty = api::QueryPage(req, PageRule::kEmptyAsAbsent);
        EXPECT_EQ(empty.page, c.empty_page);
        EXPECT_EQ(empty.perPage, c.empty_per);
        const auto clamp = api::QueryPage(req, PageRule::kClamp);
        EXPECT_EQ(clamp.page, c.clamp_page);
        EXPECT_EQ(clamp.perPage, c.clamp_per);
    }
}

}  // namespace
