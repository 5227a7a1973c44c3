/*
 * Runs the user repository against a PostgreSQL scratch database and checks it from two sides:
 * through the repository's own reads and through direct SQL on the same database. The fixture
 * opens the pool on the scratch database and builds the repository on that pool, so the order in
 * SetUp matters. Calls take either the plain context or an open transaction, and the last test
 * shows that writes made in a transaction stay or go with it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "internal/component/database.hpp"
#include "internal/repository/user_repository.hpp"
#include "tests/support/pg.hpp"

namespace {

using namespace std::chrono;

// Varies just the three fields the tests compare. CreatedAt and UpdatedAt keep their defaults
// unless a test sets them.
domain::User Make(std::string id, std::string name, std::string email) {
    domain::User u;
    u.Id = std::move(id);
    u.Name = std::move(name);
    u.Email = std::move(email);
    u.Password = "$2b$12$hash";
    u.Role = "EVAL";
    return u;
}

// Keeps the order of the list, so the result can also prove the sorting done by Find.
std::vector<std::string> Ids(const std::vector<domain::User>& list) {
    std::vector<std::string> out;
    for (const auto& u : list) {
        out.push_back(u.Id);
    }
    return out;
}

// Members are destroyed in reverse order: the repository and the fixture's hold on the pool go
// before the scratch database they work on.
class UserRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        auto pool = component::GetDatabaseConnection(db_.Part());
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        pool_ = *pool;
        repo_ = repository::NewUser(pool_);
    }

    // Exec hands back text, which is why callers compare with "0" and not with a number.
    std::string Count() { return db_.Exec("SELECT count(*) FROM users"); }

    testsupport::ScratchDb db_;
    std::shared_ptr<component::Pool> pool_;
    std::unique_ptr<domain::UserRepository> repo_;
    base::Ctx ctx_;
};

TEST_F(UserRepositoryTest, ReadsAndWritesRowsWithTheirTimes) {
    REQUIRE_PG(db_);
    auto u = Make("id-1", "Budi", "Budi@x.id");
    // Microseconds survive the column; the nanoseconds below it do not.
    u.CreatedAt = base::SystemTime(sys_days(year{2024} / 3 / 5).time_since_epoch() + hours(7) +
                                   microseconds(123456));
    ASSERT_TRUE(repo_->Save(ctx_, {u}).has_value());
    // Reading the column as text bypasses the repository's own conversion, so an error made alike
    // in writing and reading cannot cancel itself out.
    EXPECT_EQ(db_.Exec("SELECT created_at::text FROM users"), "2024-03-05 07:00:00.123456");

    auto got = repo_->FindById(ctx_, "id-1");
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->Email, "Budi@x.id");
    EXPECT_EQ(got->CreatedAt, u.CreatedAt);
    EXPECT_FALSE(got->UpdatedAt.has_value());

    struct Case {
        const char* name;
        std::string email;
        std::string want_id;
    };
    // Finding nobody is a success carrying a user with an empty Id, not an error; callers must
    // look at the Id. The match is case-sensitive, and the quotes in the last value are plain
    // data.
    for (const auto& c : std::vector<Case>{{"exact", "Budi@x.id", "id-1"},
                                           {"letter case differs", "budi@x.id", ""},
                                           {"quote in value", "x' OR '1'='1", ""}}) {
        SCOPED_TRACE(c.name);
        auto r = repo_->FindByEmail(ctx_, c.email);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(r->Id, c.want_id);
    }
    auto none = repo_->FindById(ctx_, "nobody");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->Id.empty());

    got->Name = "Budi S";
    got->UpdatedAt = system_clock::now();
    // The whole user as read goes back in with two fields changed. The creation time must come
    // through the update untouched.
    ASSERT_TRUE(repo_->Update(ctx_, *got).has_value());
    auto again = repo_->FindById(ctx_, "id-1");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Name, "Budi S");
    EXPECT_EQ(again->CreatedAt, u.CreatedAt);
    ASSERT_TRUE(again->UpdatedAt.has_value());
    // The clock may be finer than the column, so the two times can differ by less than a
    // microsecond. duration_cast cuts toward zero: a gap of 400 ns counts as 0 and passes, one of
    // 1000 ns counts as 1 and fails.
    EXPECT_LT(std::abs(duration_cast<microseconds>(*again->UpdatedAt - *got->UpdatedAt).count()),
              1);

    ASSERT_TRUE(repo_->DeleteById(ctx_, "id-1").has_value());
    EXPECT_EQ(Count(), "0");
}

TEST_F(UserRepositoryTest, ListsByNameAndByLists) {
    REQUIRE_PG(db_);
    ASSERT_TRUE(repo_
                    ->Save(ctx_, {Make("c", "Citra", "c@x.id"), Make("a", "Ani", "a\"q@x.id"),
                                  Make("b", "Bayu", "b\\s@x.id")})
                    .has_value());
    // The rows went in as c, a, b; they must come back by name as Ani, Bayu, Citra.
    auto all = repo_->Find(ctx_);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(Ids(*all), (std::vector<std::string>{"a", "b", "c"}));

    struct Case {
        const char* name;
        bool by_email;
        std::vector<std::string> values;
        std::vector<std::string> want;
    };
    // Unknown values are skipped without an error and an empty list finds nothing. The value with
    // array syntax must stay a single address: split at its inner quotes and comma it would name c
    // and a, both of which exist.
    std::vector<Case> cases = {
        {"ids, one unknown", false, {"c", "zz", "a"}, {"a", "c"}},
        {"no ids", false, {}, {}},
        {"e-mails with quote and backslash", true, {"a\"q@x.id", "b\\s@x.id"}, {"a", "b"}},
        {"e-mail with array syntax", true, {"c@x.id\",\"a\"q@x.id"}, {}},
        {"no e-mails", true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r =
            c.by_email ? repo_->FindByEmails(ctx_, c.values) : repo_->FindByIds(ctx_, c.values);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        auto got = Ids(*r);
        // The order of the lookups by list is left open, so the ids are sorted before the
        // comparison.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(UserRepositoryTest, SaveAllIsOneStatement) {
    REQUIRE_PG(db_);
    // The third row repeats a key: the whole statement fails, nothing stays.
    auto st =
        repo_->Save(ctx_, {Make("a", "A", "a@x"), Make("b", "B", "b@x"), Make("a", "A2", "a2@x")});
    EXPECT_FALSE(st.has_value());
    // The first two rows are valid on their own, so a count of 0 shows that they were not kept
    // when the third one failed.
    EXPECT_EQ(Count(), "0");
}

TEST_F(UserRepositoryTest, TransactionalWritesFollowTheTransaction) {
    REQUIRE_PG(db_);
    ASSERT_TRUE(repo_->Save(ctx_, {Make("old", "Old", "o@x")}).has_value());
    auto dbr = component::NewDbRepository(pool_);
    {
        auto tx = dbr->Begin(ctx_);
        ASSERT_TRUE(tx.has_value());
        // Passing **tx in place of ctx_ puts the call inside the transaction.
        ASSERT_TRUE(repo_->DeleteAll(**tx).has_value());
        ASSERT_TRUE(repo_->Save(**tx, {Make("new", "New", "n@x")}).has_value());
        // Not committed: rolled back when it goes.
    }
    // Leaving the block destroyed tx without a Commit, so both the deletion and the new row are
    // undone.
    EXPECT_EQ(db_.Exec("SELECT string_agg(id, ',') FROM users"), "old");
    auto tx = dbr->Begin(ctx_);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(repo_->DeleteAll(**tx).has_value());
    ASSERT_TRUE(repo_->Save(**tx, {Make("new", "New", "n@x")}).has_value());
    ASSERT_TRUE((*tx)->Commit().has_value());
    // The same two writes as before, now committed: the old row is gone and the new one can be
    // seen from outside the transaction.
    EXPECT_EQ(db_.Exec("SELECT string_agg(id, ',') FROM users"), "new");
}

}  // namespace
