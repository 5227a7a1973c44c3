/*
 * Runs the exam result and answer correction repositories against a scratch PostgreSQL database
 * that each test gets anew through the fixture. Tests write through the repositories and read back
 * through them or with plain SQL on db_, so that a mistake made alike in writing and reading still
 * shows. MakeResult and At tie a row's creation time to a minute number, and the expected list
 * orders follow from those numbers.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/component/database.hpp"
#include "internal/repository/hasil_ujian_repository.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/pg.hpp"

namespace {

using namespace std::chrono;
using testsupport::GroupMemberRow;
using testsupport::PesertaRow;

// Counts minutes from 07:00 on 2 May 2024. Values over 59 run on into the next hour, so At(70) is
// 08:10.
base::SystemTime At(int minute) {
    return base::SystemTime(sys_days(year{2024} / 5 / 2).time_since_epoch() + hours(7) +
                            minutes(minute));
}

// Bank, schedule and duration are the same for each result; a test that needs another schedule
// overwrites JadwalId before saving. Both times start equal, so a later change of UpdatedAt can be
// told apart.
domain::HasilUjian MakeResult(std::string id,
                              std::string ujian_id,
                              std::string peserta,
                              int minute) {
    domain::HasilUjian h;
    h.Id = std::move(id);
    h.UjianId = std::move(ujian_id);
    h.BanksoalId = "bank-1";
    h.PesertaId = std::move(peserta);
    h.JadwalId = "jadwal-1";
    h.Duration = "5m0s";
    h.CreatedAt = At(minute);
    h.UpdatedAt = At(minute);
    return h;
}

// Keeps the order of the list, so comparing the ids checks the sorting as well as the selection.
std::vector<std::string> Ids(const std::vector<domain::HasilUjian>& list) {
    std::vector<std::string> out;
    for (const auto& h : list) {
        out.push_back(h.Id);
    }
    return out;
}

class HasilUjianRepositoryTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the bodies can use repo_ and
    // checks_ without testing for null.
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        auto pool = component::GetDatabaseConnection(db_.Part());
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        repo_ = repository::NewHasilUjian(*pool);
        checks_ = repository::NewCheckAnswer(*pool);
    }

    // The ASSERT leaves only this helper: the failure is recorded, but the calling test goes on.
    void Save(const domain::HasilUjian& h) {
        auto st = repo_->Save(ctx_, h);
        ASSERT_TRUE(st.has_value()) << st.error().message;
    }

    // Declared first and so destroyed last, after the repositories that were built on its pool.
    testsupport::ScratchDb db_;
    std::unique_ptr<domain::HasilUjianRepository> repo_;
    std::unique_ptr<domain::CheckAnswerRepository> checks_;
    base::Ctx ctx_;
};

// Every column goes to its own place and comes back: a column list that
// shifted by one would swap two types' figures.
TEST_F(HasilUjianRepositoryTest, EveryColumnRoundTripsAndUpdateRewritesIt) {
    REQUIRE_PG(db_);
    auto h = MakeResult("h-1", "u-1", "p-1", 0);
    h.CheckPointMax = 100;
    // The halves and quarters used here are exact in binary floating point, so plain equality
    // works on the way back.
    h.CheckPoint = 64.5;
    h.CheckPointAuto = 64.25;
    h.CheckPointManual = 0.25;
    // The four figures of a type come from separate ranges, so no two of these 64 columns hold the
    // same number. For type 7, t is 6: correct 106, wrong 206, point 6.5, void 306.
    for (int t = 0; t < 16; ++t) {
        const auto& c = domain::kHasilUjianCodes[static_cast<std::size_t>(t)];
        // The entries of kHasilUjianCodes hold member pointers, so one loop reaches the numbered
        // fields, such as Code01Correct at t = 0.
        h.*c.correct = 100 + t;
        h.*c.wrong = 200 + t;
        h.*c.point = 0.5 + t;
        h.*c.void_ = 300 + t;
    }
    Save(h);
    // Reads by column name, past the repository's own mapping: code07 is t = 6, hence 200 + 6, and
    // code16 is t = 15, hence 0.5 + 15.
    EXPECT_EQ(db_.Exec("SELECT code07_wrong FROM hasil_ujians"), "206");
    EXPECT_EQ(db_.Exec("SELECT code16_point FROM hasil_ujians"), "15.5");

    auto got = repo_->FindByUjianId(ctx_, "u-1");
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->Id, "h-1");
    EXPECT_EQ(got->CheckPoint, 64.5);
    EXPECT_EQ(got->CheckPointAuto, 64.25);
    EXPECT_EQ(got->CheckPointManual, 0.25);
    for (int t = 0; t < 16; ++t) {
        SCOPED_TRACE(t + 1);
        const auto& c = domain::kHasilUjianCodes[static_cast<std::size_t>(t)];
        EXPECT_EQ((*got).*c.correct, 100 + t);
        EXPECT_EQ((*got).*c.wrong, 200 + t);
        EXPECT_EQ((*got).*c.point, 0.5 + t);
        EXPECT_EQ((*got).*c.void_, 300 + t);
    }
    EXPECT_EQ(got->Duration, "5m0s");
    EXPECT_EQ(got->CreatedAt, At(0));

    // Three fields change. The read by id must show them, and Code01Correct must still be the 100
    // it got from t = 0.
    h.Code02Point = 7;
    h.CheckPointManual = 7;
    h.UpdatedAt = At(9);
    ASSERT_TRUE(repo_->Update(ctx_, h).has_value());
    auto again = repo_->FindById(ctx_, "h-1");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Code02Point, 7);
    EXPECT_EQ(again->CheckPointManual, 7);
    EXPECT_EQ(again->UpdatedAt, At(9));
    EXPECT_EQ(again->Code01Correct, 100);

    // A miss is a success with an empty Id, not an error. The second value would match every row
    // if it were pasted into the SQL text, so the empty record also shows that it is compared as
    // plain data.
    for (const char* missing : {"u-none", "x' OR '1'='1"}) {
        auto none = repo_->FindByUjianId(ctx_, missing);
        ASSERT_TRUE(none.has_value());
        EXPECT_TRUE(none->Id.empty());
    }
}

TEST_F(HasilUjianRepositoryTest, OneResultPerAttempt) {
    REQUIRE_PG(db_);
    Save(MakeResult("h-1", "u-1", "p-1", 0));
    // The ids differ, so the duplicate is found on what both results share, not on the id.
    auto second = repo_->Save(ctx_, MakeResult("h-2", "u-1", "p-1", 1));
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(second.error().Is(base::Error::Kind::kDuplicate)) << second.error().message;
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM hasil_ujians"), "1");

    Save(MakeResult("h-3", "u-2", "p-2", 2));
    ASSERT_TRUE(repo_->DeleteByUjianId(ctx_, "u-1").has_value());
    EXPECT_EQ(db_.Exec("SELECT string_agg(id, ',') FROM hasil_ujians"), "h-3");
    // The attempt can be finished again once its result is gone.
    Save(MakeResult("h-4", "u-1", "p-1", 3));
    auto by_peserta = repo_->FindByPesertaIds(ctx_, {"p-1", "p-2"});
    ASSERT_TRUE(by_peserta.has_value());
    EXPECT_EQ(by_peserta->size(), 2u);
    // An empty id list selects nobody. Two results are stored at this point, and both would come
    // back if it were taken as no filter.
    auto none = repo_->FindByPesertaIds(ctx_, {});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    ASSERT_TRUE(repo_->DeleteAll(ctx_).has_value());
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM hasil_ujians"), "0");
}

TEST_F(HasilUjianRepositoryTest, PagesAreNewestFirstWithTheirCounts) {
    REQUIRE_PG(db_);
    // 71 rows at 35 a page make 35 + 35 + 1, so the third page holds a single row. Row i is
    // created at minute i, which makes h-70 the newest and h-00 the oldest.
    for (int i = 0; i < 71; ++i) {
        Save(MakeResult(fmt::format("h-{:02d}", i), fmt::format("u-{}", i), "p-1", i));
    }
    struct Case {
        const char* name;
        int page, per_page;
        std::string first_id;
        std::int64_t from, to;
        int last_page;
    };
    // "from" is (page - 1) * 35 + 1, while "to" is the number of rows on the page, not the
    // position of its last row. Page 2 therefore gives 36 and 35, and page 4, past the end, still
    // gives 106 with 0.
    for (const auto& c : std::vector<Case>{{"first page", 1, 35, "h-70", 1, 35, 3},
                                           {"second page", 2, 35, "h-35", 36, 35, 3},
                                           {"last page", 3, 35, "h-00", 71, 1, 3},
                                           {"past the end", 4, 35, "", 106, 0, 3}}) {
        SCOPED_TRACE(c.name);
        dto::QueryHasilUjian q;
        q.page = {c.page, c.per_page};
        auto got = repo_->Paginate(ctx_, q);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_EQ(got->from, c.from);
        EXPECT_EQ(got->to, c.to);
        EXPECT_EQ(got->total, 71);
        EXPECT_EQ(got->last_page, c.last_page);
        EXPECT_EQ(got->current_page, c.page);
        EXPECT_EQ(got->per_page, c.per_page);
        EXPECT_EQ(got->data.empty() ? "" : got->data.front().Id, c.first_id);
    }

    dto::QueryHasilUjian other;
    other.JadwalId = "jadwal-none";
    auto empty = repo_->Paginate(ctx_, other);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->total, 0);
    // Without any match there are zero pages, not one empty page.
    EXPECT_EQ(empty->last_page, 0);
    EXPECT_TRUE(empty->data.empty());
}

TEST_F(HasilUjianRepositoryTest, GroupAndMajorFiltersCombineAndListEachResultOnce) {
    REQUIRE_PG(db_);
    Insert(db_, {PesertaRow{.id = "p-a", .jurusan_id = "ipa"},
                 PesertaRow{.id = "p-b", .jurusan_id = "ips"},
                 PesertaRow{.id = "p-c", .jurusan_id = "ipa"}});
    // p-a sits in a parent group and its child group.
    Insert(db_, {GroupMemberRow{.group_id = "g-parent", .student_id = "p-a"},
                 GroupMemberRow{.group_id = "g-child", .student_id = "p-a"},
                 GroupMemberRow{.group_id = "g-child", .student_id = "p-b"}});
    Save(MakeResult("h-a", "u-a", "p-a", 1));
    Save(MakeResult("h-b", "u-b", "p-b", 2));
    Save(MakeResult("h-c", "u-c", "p-c", 3));
    // Same participant as h-a but another schedule, so this row tells the schedule filter apart
    // from the filters on group and major.
    auto other = MakeResult("h-x", "u-x", "p-a", 4);
    other.JadwalId = "jadwal-2";
    Save(other);

    struct Case {
        const char* name;
        std::string jadwal;
        std::vector<std::string> groups, majors;
        std::vector<std::string> want;
    };
    // Values within one filter widen it, while different filters narrow each other. The two groups
    // on jadwal-1 admit p-a and p-b; adding the major ipa drops p-b, who is in ips, and leaves h-a
    // alone.
    for (const auto& c : std::vector<Case>{
             {"no filter", "", {}, {}, {"h-x", "h-c", "h-b", "h-a"}},
             {"schedule", "jadwal-1", {}, {}, {"h-c", "h-b", "h-a"}},
             {"both groups", "jadwal-1", {"g-parent", "g-child"}, {}, {"h-b", "h-a"}},
             {"major", "", {}, {"ipa"}, {"h-x", "h-c", "h-a"}},
             {"groups and major", "jadwal-1", {"g-parent", "g-child"}, {"ipa"}, {"h-a"}},
             {"quote in value", "", {"x' OR '1'='1"}, {}, {}},
         }) {
        SCOPED_TRACE(c.name);
        dto::QueryHasilUjian q;
        q.JadwalId = c.jadwal;
        q.GroupIds = c.groups;
        q.JurusanIds = c.majors;
        auto page = repo_->Paginate(ctx_, q);
        ASSERT_TRUE(page.has_value()) << page.error().message;
        EXPECT_EQ(Ids(page->data), c.want);
        // The count must not multiply by membership either: p-a sits in both groups, so counting
        // joined rows would give 3 for "both groups" instead of 2.
        EXPECT_EQ(page->total, static_cast<std::int64_t>(c.want.size()));
        // Find takes the same query and must agree with the page in content and order, so both
        // have to apply the filters alike.
        auto all = repo_->Find(ctx_, q);
        ASSERT_TRUE(all.has_value()) << all.error().message;
        EXPECT_EQ(Ids(*all), c.want);
    }
    auto by_jadwal = repo_->FindByJadwalId(ctx_, "jadwal-2");
    ASSERT_TRUE(by_jadwal.has_value());
    EXPECT_EQ(Ids(*by_jadwal), std::vector<std::string>{"h-x"});
}

TEST_F(HasilUjianRepositoryTest, CorrectionsAreDeletedPerScheduleAndParticipant) {
    REQUIRE_PG(db_);
    auto make = [](std::string id, std::string jadwal, std::string peserta) {
        domain::CheckAnswer c;
        c.Id = std::move(id);
        c.BanksoalId = "bank-1";
        c.PesertaId = std::move(peserta);
        // Reads c.Id because the parameter id has already been moved from.
        c.JawabId = "slot-" + c.Id;
        c.JadwalId = std::move(jadwal);
        c.CorrectedBy = "staff-1";
        c.Point = 2.5;
        return c;
    };
    auto with_opinion = make("c-1", "j-1", "p-1");
    with_opinion.AiOpinion = "";
    for (const auto& c : {with_opinion, make("c-2", "j-2", "p-1"), make("c-3", "j-1", "p-2")}) {
        auto st = checks_->Save(ctx_, c);
        ASSERT_TRUE(st.has_value()) << st.error().message;
    }
    // An empty opinion stays an empty text; an absent one stays NULL.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM check_answers WHERE ai_opinion IS NULL"), "2");
    EXPECT_EQ(db_.Exec("SELECT point FROM check_answers WHERE id = 'c-1'"), "2.5");
    // Only c-1 matches on both values. c-2 shares the participant and c-3 the schedule, so a
    // delete that looked at just one of them would take a row too many.
    ASSERT_TRUE(checks_->DeleteByJadwalAndPeserta(ctx_, "j-1", "p-1").has_value());
    EXPECT_EQ(db_.Exec("SELECT string_agg(id, ',' ORDER BY id) FROM check_answers"), "c-2,c-3");
    ASSERT_TRUE(checks_->DeleteAll(ctx_).has_value());
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM check_answers"), "0");
}

}  // namespace
