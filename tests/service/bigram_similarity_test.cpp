// The similarity score of the correction page, to the last bit: the values
// staff compare across answers must not depend on rounding order.

#include <gtest/gtest.h>

#include "internal/service/evaluation_service.hpp"

namespace {

TEST(BigramSimilarity, ExactValues) {
    struct Case {
        const char* a;
        const char* b;
        double want;
    };
    const std::vector<Case> cases = {
        {"night", "nacht", 14.285714285714285},               // 1 common of 4 and 4
        {"Selamat pagi", "selamat pagi", 83.33333333333334},  // 10 common of 11 and 11
        {"abab", "ab", 33.33333333333333},                    // ab counted once
        {"a", "a", 0},                                        // no bigram at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // Exact: a value one unit in the last place off is a different score.
        EXPECT_EQ(service::BigramSimilarity(c.a, c.b), c.want);
    }
}

}  // namespace
