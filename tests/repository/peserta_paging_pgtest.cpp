// The two paging rules against the database, the group-filter widening and
// the end of a blocked participant's session at the participant guard.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "container/complete.hpp"
#include "internal/component/database.hpp"
#include "internal/helper/storage_helper.hpp"
#include "internal/middleware/auth_middleware.hpp"
#include "internal/repository/agama_repository.hpp"
#include "internal/repository/cache_repository.hpp"
#include "internal/repository/group_member_repository.hpp"
#include "internal/repository/group_repository.hpp"
#include "internal/repository/jurusan_repository.hpp"
#include "internal/repository/peserta_repository.hpp"
#include "internal/service/auth_peserta_service.hpp"
#include "internal/service/peserta_service.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/timefmt.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/pg.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::GroupMemberRow;
using testsupport::GroupRow;
using testsupport::PesertaRow;

// Runs participant paging, the group filter and the participant guard against a scratch database.
// SetUp opens one pool, builds the repositories on it and then the services, which hold pointers
// into the fixture's own containers. The tests put rows in directly through db_ and read them back
// through repo_, svc_ or a guard built from svc_, so a wrong result points at the queries or
// services rather than at the setup. Each test body starts with REQUIRE_PG and inserts the rows it
// needs itself.
class PagingTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so no test runs with half of
    // the repositories set.
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        auto pool = component::GetDatabaseConnection(db_.Part());
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        repo_.PesertaRepository = repository::NewPeserta(*pool);
        repo_.GroupRepository = repository::NewGroup(*pool);
        repo_.GroupMemberRepository = repository::NewGroupMember(*pool);
        repo_.AgamaRepository = repository::NewAgama(*pool);
        repo_.JurusanRepository = repository::NewJurusan(*pool);
        repo_.DbRepository = component::NewDbRepository(*pool);
        repo_.CacheGeneralRepository = repository::NewBigCache(std::chrono::hours(1));
        helper_.StorageHelper = helper::NewStorage(cfg_);
        // The services get addresses, not copies, so the repositories and the storage helper are
        // put in place before this point.
        svc_.PesertaService = service::NewPeserta(&repo_, &helper_, &cfg_);
        svc_.AuthPesertaService = service::NewAuthPeserta(&repo_, &helper_);
    }

    // n participants 0001.. in group g, each one membership, the later
    // joined later.
    void Fill(int n, const std::string& g) {
        // No group row is written for g; the memberships only name it. The number is padded to
        // four digits so that text order equals numeric order: i = 7 gives id "p7" and number
        // "0007". Each membership is dated i seconds after now, so with n = 70 the newest one
        // belongs to p70.
        std::vector<PesertaRow> pesertas;
        std::vector<GroupMemberRow> members;
        const auto now = std::chrono::system_clock::now();
        for (int i = 1; i <= n; ++i) {
            const std::string id = "p" + std::to_string(i);
            pesertas.push_back({.id = id, .no_ujian = fmt::format("{:04}", i)});
            members.push_back({.id = "m" + std::to_string(i),
                               .group_id = g,
                               .student_id = id,
                               .created_at = util::FormatRFC3339UTC(now + i * 1s)});
        }
        Insert(db_, pesertas);
        Insert(db_, members);
    }

    // Members are destroyed in reverse order: the services go first, then the containers they
    // point into, and the scratch database last, after the repositories that use its pool.
    testsupport::ScratchDb db_;
    config::Config cfg_;
    container::Repository repo_;
    container::Helper helper_;
    container::Service svc_;
};

// One requested page and the numbers it must report. from is the 1-based position (page - 1) *
// per_page + 1, even for a page past the end; only the meaning of to differs between the two
// tables below.
struct PageWant {
    int page, per_page;
    std::int64_t from, to, total;
    int last_page;
    std::size_t rows;
};

TEST_F(PagingTest, BothRules) {
    REQUIRE_PG(db_);
    Fill(70, "g1");
    // Participants: to is one past the page's last position.
    std::vector<PageWant> pesertas = {
        {1, 35, 1, 36, 70, 2, 35},
        {2, 35, 36, 71, 70, 2, 35},
        {3, 35, 71, 71, 70, 2, 0},
        {2, 67, 68, 71, 70, 2, 3},
    };
    // Page 2 of 67 starts at 68 and holds the three rows 68 to 70, so to is 71. Page 3 of 35 lies
    // past the end: it is still a success, with no rows and both from and to at 71.
    for (const auto& w : pesertas) {
        SCOPED_TRACE("peserta page " + std::to_string(w.page) + "/" + std::to_string(w.per_page));
        dto::QueryPeserta q;
        q.page = {w.page, w.per_page};
        auto p = repo_.PesertaRepository->Paginate(base::Ctx{}, q);
        ASSERT_TRUE(p.has_value()) << p.error().message;
        EXPECT_EQ(p->from, w.from);
        EXPECT_EQ(p->to, w.to);
        EXPECT_EQ(p->total, w.total);
        EXPECT_EQ(p->last_page, w.last_page);
        EXPECT_EQ(p->data.size(), w.rows);
    }
    // Members: to is the number of rows on the page.
    std::vector<PageWant> members = {
        {1, 35, 1, 35, 70, 2, 35},  {2, 35, 36, 35, 70, 2, 35}, {3, 35, 71, 0, 70, 2, 0},
        {2, 40, 41, 30, 70, 2, 30}, {1, 69, 1, 69, 70, 2, 69},
    };
    // Page 2 of 40 starts at 41 and holds the remaining 30 rows, so to is 30 and lies below from.
    // Past the end, from is still 71 while to drops to 0.
    for (const auto& w : members) {
        SCOPED_TRACE("member page " + std::to_string(w.page) + "/" + std::to_string(w.per_page));
        dto::QueryGroupMember q;
        q.page = {w.page, w.per_page};
        q.GroupId = "g1";
        auto p = repo_.GroupMemberRepository->Paginate(base::Ctx{}, q);
        ASSERT_TRUE(p.has_value()) << p.error().message;
        EXPECT_EQ(p->from, w.from);
        EXPECT_EQ(p->to, w.to);
        EXPECT_EQ(p->total, w.total);
        EXPECT_EQ(p->last_page, w.last_page);
        EXPECT_EQ(p->data.size(), w.rows);
    }
    // Newest membership first.
    dto::QueryGroupMember q{{1, 1}, "g1"};
    EXPECT_EQ(repo_.GroupMemberRepository->Paginate(base::Ctx{}, q)->data.at(0).StudentId, "p70");
    // An empty group.
    q.GroupId = "none";
    // With no members last_page is 0, not 1, so a caller cannot count on at least one page.
    auto empty = repo_.GroupMemberRepository->Paginate(base::Ctx{}, q);
    EXPECT_EQ(empty->last_page, 0);
    EXPECT_EQ(empty->to, 0);
}

// P and Q each have one child group, but only the first id in the filter brings its child along: P
// adds P1, while Q1 stays out. Participant d, who is only in Q1, is therefore missing from the
// result.
TEST_F(PagingTest, GroupFilterWidensByTheFirstGroupOnly) {
    REQUIRE_PG(db_);
    Insert(db_,
           {GroupRow{.id = "P", .name = "P"}, GroupRow{.id = "P1", .name = "P1", .parent_id = "P"},
            GroupRow{.id = "Q", .name = "Q", .parent_id = ""},
            GroupRow{.id = "Q1", .name = "Q1", .parent_id = "Q"}});
    // Only the id is given, yet the check below compares exam numbers with "a", "b" and "c", so it
    // relies on the row builder deriving the number from the id.
    for (const char* id : {"a", "b", "c", "d", "e"}) {
        Insert(db_, PesertaRow{.id = id});
    }
    // a in P and P1 (listed once), b in P1, c in Q, d in Q1, e nowhere.
    Insert(db_, {GroupMemberRow{.id = "1", .group_id = "P", .student_id = "a"},
                 GroupMemberRow{.id = "2", .group_id = "P1", .student_id = "a"},
                 GroupMemberRow{.id = "3", .group_id = "P1", .student_id = "b"},
                 GroupMemberRow{.id = "4", .group_id = "Q", .student_id = "c"},
                 GroupMemberRow{.id = "5", .group_id = "Q1", .student_id = "d"}});
    dto::QueryPeserta q;
    q.GroupId = {"P", "Q"};
    auto page = svc_.PesertaService->Index(base::Ctx{}, q);
    ASSERT_TRUE(page.has_value()) << page.error().message;
    std::vector<std::string> got;
    for (const auto& p : page->data) {
        got.push_back(p.no_ujian);
    }
    // Comparing whole vectors checks the order too, and that a appears once although both of its
    // memberships match. The total must count participants, not memberships, or it would be 4.
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(page->total, 3);
    auto all = svc_.PesertaService->Select(base::Ctx{}, q);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 3u);
}

TEST_F(PagingTest, BlockEndsTheSessionAtTheGuard) {
    REQUIRE_PG(db_);
    // Shaped as a sign-in makes it: its ULID tail tells when it was issued.
    const std::string token = "p-1|" + util::NewUUID() + std::string(36, 'x') + util::NewULID();
    Insert(db_,
           PesertaRow{
               .id = "p-1", .no_ujian = "1001", .nama = "Ani", .api_token = util::GetHash(token)});
    auto guards = middleware::NewGuards(&svc_, &helper_);
    // Every call sends a fresh request with the same plain token; the row holds only its hash. The
    // guard's answer is the returned bool, and a refusal is written into res.
    auto pass = [&](web::Response& res) {
        web::Request req;
        req.headers = {{"Authorization", "Bearer " + token}};
        return guards.AuthenticatePeserta(req, res);
    };
    web::Response first;
    ASSERT_TRUE(pass(first));  // the identity is cached now

    // Wraps each way of ending a session in the same signature, so one loop can check them all.
    struct Case {
        const char* name;
        std::function<domain::Status()> end;
    };
    // Delete stands last because the loop's UPDATE can only restore a row that still exists.
    std::vector<Case> cases = {
        {"block", [&] { return svc_.PesertaService->InActivate(base::Ctx{}, {"p-1"}, "x"); }},
        {"login reset", [&] { return svc_.PesertaService->ResetLogin(base::Ctx{}, {"p-1"}); }},
        {"new password",
         [&] { return svc_.PesertaService->ReGeneratePassword(base::Ctx{}, {"p-1"}); }},
        {"delete", [&] { return svc_.PesertaService->Delete(base::Ctx{}, {"p-1"}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the token and status back after the previous case. The passing request that follows
        // matters as much: it gets the identity accepted again, so the action under test has a
        // live session to end.
        db_.Exec("UPDATE pesertas SET api_token = '" + util::GetHash(token) + "', status = 1");
        web::Response again;
        ASSERT_TRUE(pass(again));
        ASSERT_TRUE(c.end().has_value());
        web::Response after;
        EXPECT_FALSE(pass(after));
        // Status and code are both checked, so that a refusal for some other reason does not count
        // as the session's end.
        EXPECT_EQ(after.status, 400);
        EXPECT_NE(after.body.find("[CD:41]"), std::string::npos);
    }
}

}  // namespace
