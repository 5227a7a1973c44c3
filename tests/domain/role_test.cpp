#include "domain/role.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

base::Ctx As(std::string id, std::string role) {
    base::Ctx ctx;
    auto u = std::make_shared<dto::UserData>();
    u->id = std::move(id);
    u->role = std::move(role);
    ctx.user = std::move(u);
    return ctx;
}

TEST(Role, ActingUserOnCtx) {
    const base::Ctx none;
    EXPECT_EQ(none.UserId(), "");
    EXPECT_EQ(none.Role(), "");
    const base::Ctx me = As("u1", "EVAL");
    EXPECT_EQ(me.UserId(), "u1");
    EXPECT_EQ(me.Role(), "EVAL");
}

TEST(Role, WhoMayChangeABank) {
    struct Case {
        const char* name;
        base::Ctx ctx;
        std::optional<std::string> author;
        bool author_match, may_change;
    };
    for (const Case& c : std::vector<Case>{
             {"no one signed in", base::Ctx{}, std::nullopt, false, false},
             {"no one signed in, authored bank", base::Ctx{}, "u1", false, false},
             {"caller without id, bank without author", As("", "EVAL"), std::nullopt, false, false},
             {"caller without id, empty author", As("", "EVAL"), "", false, false},
             {"the author", As("u1", "EVAL"), "u1", true, true},
             {"another teacher", As("u2", "EVAL"), "u1", false, false},
             {"the head", As("u2", "EVIL"), "u1", false, true},
             {"the operator", As("u2", "OPRA"), std::nullopt, false, true},
             {"a role in other case", As("u2", "evil"), "u1", false, false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(domain::IsAuthor(c.ctx, c.author), c.author_match);
        EXPECT_EQ(domain::MayChangeBank(c.ctx, c.author), c.may_change);
    }
}

}  // namespace
