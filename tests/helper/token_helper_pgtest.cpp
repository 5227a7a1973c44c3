// Which token enrolment accepts, against a real PostgreSQL.

#include <gtest/gtest.h>

#include "container/complete.hpp"
#include "internal/component/database.hpp"
#include "internal/helper/token_helper.hpp"
#include "internal/repository/token_repository.hpp"
#include "tests/support/pg.hpp"

namespace {

constexpr const char* kNoToken =
    "tidak ditemukan token valid, hubungi administrator untuk generate token";

class TokenHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        auto pool = component::GetDatabaseConnection(db_.Part());
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        repo_.TokenRepository = repository::NewToken(*pool);
        helper_ = helper::NewToken(&repo_);
    }

    // A token created and expiring the given minutes from now.
    void Add(const std::string& code, int created_min, int expires_min) {
        db_.Exec(
            "INSERT INTO tokens (id, token, status, expired_at, created_at, updated_at) "
            "VALUES ('t-" +
            code + "', '" + code + "', 1, now() at time zone 'utc' + interval '" +
            std::to_string(expires_min) + " minutes', now() at time zone 'utc' + interval '" +
            std::to_string(created_min) + " minutes', now())");
    }

    std::string Current() {
        auto t = helper_->GetToken(base::Ctx::Background());
        return t ? t->Token : "error: " + t.error().What();
    }

    testsupport::ScratchDb db_;
    container::Repository repo_;
    std::unique_ptr<domain::TokenHelper> helper_;
};

TEST_F(TokenHelperTest, OnlyTheNewestLiveTokenAdmits) {
    REQUIRE_PG(db_);
    EXPECT_EQ(Current(), std::string("error: ") + kNoToken);
    Add("OLD1", -30, 60);
    EXPECT_EQ(Current(), "OLD1");
    // A newer token replaces it at once, though it expires earlier.
    Add("NEW1", -1, 5);
    EXPECT_EQ(Current(), "NEW1");
    // Once the newest has expired, the older live one does not come back.
    db_.Exec(
        "UPDATE tokens SET expired_at = now() at time zone 'utc' - interval '1 second' "
        "WHERE id = 't-NEW1'");
    EXPECT_EQ(Current(), std::string("error: ") + kNoToken);
    // A token without an expiry never admits.
    db_.Exec(
        "INSERT INTO tokens (id, token, status, created_at) VALUES ('t-NULL', 'NULL', 1, "
        "now() at time zone 'utc')");
    EXPECT_EQ(Current(), std::string("error: ") + kNoToken);
}

}  // namespace
