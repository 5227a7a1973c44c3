/*
 * Runs ExtractToken over a table of header values and checks both its verdict and the token it
 * hands back.
 */
#include "internal/middleware/auth_middleware.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ExtractToken, SplitsAtEverySingleBlank) {
    struct Case {
        std::string header;
        bool ok;
        std::string token;
    };
    // The first word is not checked, and a second blank ends the token at once, so two blanks give
    // an empty token.
    std::vector<Case> cases = {
        {"Bearer abc", true, "abc"},
        {"Token abc", true, "abc"},
        {"Bearer abc extra", true, "abc"},
        {"Bearer ", true, ""},
        {"Bearer  abc", true, ""},
        {"Bearer", false, ""},
        {"", false, ""},
        {" abc", true, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.header + "'");
        std::string token = "unchanged";
        EXPECT_EQ(middleware::ExtractToken(c.header, token), c.ok);
        if (c.ok) {
            EXPECT_EQ(token, c.token);
        }
    }
}

}  // namespace
