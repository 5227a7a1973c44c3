// Attempt rows against the database: the running attempt of today, the
// operator's paging rules, updates that write only their columns while the
// attempt is in the state they expect, one attempt per participant and
// schedule, and no statement for an empty id list.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "container/complete.hpp"
#include "internal/component/database.hpp"
#include "internal/component/db_batch.hpp"
#include "internal/component/db_session.hpp"
#include "internal/repository/jadwal_repository.hpp"
#include "internal/repository/siswa_ujian_repository.hpp"
#include "internal/util/local_day.hpp"
#include "internal/util/timefmt.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/pg.hpp"

namespace {

using namespace std::chrono_literals;
using domain::SiswaUjian;

// Exercises the attempt repository against a scratch PostgreSQL database: which attempt counts as
// running, paging, guarded updates, clock writes and statements shared by callers at once. SetUp
// opens the pool and inserts one active and one paused schedule that the attempts refer to. Tests
// write rows through Attempt or plain SQL, act through the repository and then look at the stored
// columns. The tests of shared statements hold a row lock on a separate connection, wait on the
// batch counters with Until, and commit only when all other callers are queued.
class SiswaUjianRepoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        // One batch of a kind under way at a time (a pool advised for one
        // database core), so that paper reads at once gather behind it.
        auto pool = component::GetDatabaseConnection(db_.Part(3));
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        repo_ = repository::NewSiswaUjian(*pool);
        dbr_ = component::NewDbRepository(*pool);
        Schedule("j-active", 1);
        Schedule("j-paused", 8);
    }

    // The length of 5400 s is what the clock tests count down from. The schedule's date is a fixed
    // day in the past, so whether an attempt is of today depends on the attempt's own created_at.
    void Schedule(const std::string& id, int status) {
        Insert(db_, testsupport::JadwalRow{.id = id,
                                           .alias = "A",
                                           .tanggal = "2024-01-01",
                                           .mulai = "07:30",
                                           .lama = 5400,
                                           .status_ujian = status,
                                           .mulai_sesi = "null"});
    }

    // A pool of one session, so what a statement leaves on it shows in the next.
    domain::Result<std::shared_ptr<component::Pool>> PoolOfOne() {
        return component::GetDatabaseConnection(db_.Part(1));
    }

    // Reads the setting from whichever session the pool hands out, so the answer only says
    // something about an earlier statement when the pool has a single session. An error is turned
    // into text, so that a comparison with "on" fails with the message in view.
    std::string SyncCommit(component::Pool& pool) {
        auto setting =
            component::Run(pool, ctx_, [](component::Db& w) -> domain::Result<std::string> {
                return w.ExecValues("SHOW synchronous_commit", {})[0][0].As<std::string>();
            });
        return setting ? *setting : "error: " + setting.error().message;
    }

    // An attempt row; created and updated as UTC clock time.
    void Attempt(const std::string& id,
                 const std::string& peserta,
                 const std::string& jadwal,
                 int status,
                 base::SystemTime created,
                 base::SystemTime updated) {
        // sisa_waktu is not given here. The clock tests count on it starting at 0, which is how
        // they recognise an attempt that no clock write has touched.
        Insert(db_, testsupport::SiswaUjianRow{.id = id,
                                               .peserta_id = peserta,
                                               .jadwal_id = jadwal,
                                               .status_ujian = status,
                                               .created_at = util::FormatRFC3339UTC(created),
                                               .updated_at = util::FormatRFC3339UTC(updated)});
    }

    // Waits up to 5 s for done(), for batches gathering behind a held row.
    template <typename F>
    static void Until(F done) {
        // The condition is polled about every millisecond and asked once more by the assertion, so
        // it has to stay true once reached. A failed assertion returns from Until only; the
        // calling test goes on and still commits the lock holder's transaction, which lets the
        // waiting threads finish.
        for (int i = 0; i < 5000 && !done(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(done());
    }

    // Declared before the repositories so that it is destroyed after them.
    testsupport::ScratchDb db_;
    std::unique_ptr<domain::SiswaUjianRepository> repo_;
    std::unique_ptr<domain::DbRepository> dbr_;
    base::Ctx ctx_;
};

TEST_F(SiswaUjianRepoTest, RunningAttemptOfTodayIsTheWholeLocalDay) {
    REQUIRE_PG(db_);
    // The day is half open: midnight belongs to it and next, the following midnight, does not. The
    // cases below sit on both edges, with midnight found and next not found.
    auto [midnight, next] = util::LocalDayBounds(std::chrono::system_clock::now());
    struct Case {
        const char* name;
        const char* jadwal;
        int status;
        base::SystemTime created;
        bool found;
    };
    // Besides the time, each of the last three cases breaks one other condition: the schedule must
    // be active and the attempt itself must have status 1, neither 0 nor 3.
    const std::vector<Case> cases = {
        {"last minute of today", "j-active", 1, next - 30s, true},
        {"first second of today", "j-active", 1, midnight, true},
        {"late yesterday", "j-active", 1, midnight - 1s, false},
        {"tomorrow", "j-active", 1, next, false},
        {"paused schedule", "j-paused", 1, midnight + 1h, false},
        {"only enrolled", "j-active", 0, midnight + 1h, false},
        {"finished", "j-active", 3, midnight + 1h, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A participant of its own for each case keeps an attempt from an earlier case from being
        // found in its place.
        std::string peserta = "p" + std::to_string(++n);
        Attempt("a" + std::to_string(n), peserta, c.jadwal, c.status, c.created, c.created);
        auto got = repo_->FindActiveLatestByPesertaId(ctx_, peserta);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        // Finding nothing is a success with an empty Id, not an error, so callers have to test the
        // Id.
        EXPECT_EQ(!got->Id.empty(), c.found);
    }
}

TEST_F(SiswaUjianRepoTest, RunningAttemptIsTheOneChangedLast) {
    REQUIRE_PG(db_);
    // The second running attempt needs another schedule, because a participant can have only one
    // attempt per schedule.
    Schedule("j-second", 1);
    auto [midnight, next] = util::LocalDayBounds(std::chrono::system_clock::now());
    // Offsets from local midnight keep both attempts within today whatever the hour the test runs
    // at. They may lie in the future, which the day bounds allow.
    Attempt("older", "p", "j-active", 1, midnight + 1h, midnight + 3h);
    Attempt("newer", "p", "j-second", 1, midnight + 2h, midnight + 4h);
    auto got = repo_->FindActiveLatestByPesertaId(ctx_, "p");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Id, "newer");
    (void)next;
}

// The reads that bring the running attempt and its slots in one statement
// agree with the attempt read alone and the slot reads after it.
TEST_F(SiswaUjianRepoTest, RunningAttemptComesWithItsPartsSlotsOrTheNamedSlot) {
    REQUIRE_PG(db_);
    auto [midnight, next] = util::LocalDayBounds(std::chrono::system_clock::now());
    // Two running attempts: run gets slots below, while idle stays without any, to show that an
    // attempt with no slots is still returned.
    Attempt("run", "p", "j-active", 1, midnight + 1h, midnight + 1h);
    Attempt("idle", "q", "j-active", 1, midnight + 1h, midnight + 1h);
    // last_part decides which slots come with the attempt, so with 2 the slot s1 of part 1 must be
    // left out.
    db_.Exec("UPDATE siswa_ujians SET last_part = 2 WHERE id = 'run'");
    // p's slots: two of part 2 (stored newest first), one of part 1, one of
    // another schedule's part 2; r's slot is somebody else's.
    auto slot = [](const std::string& id, const std::string& soal, const std::string& peserta,
                   const std::string& jadwal, int part, const std::string& created_at) {
        return testsupport::JawabanPesertaRow{.id = id,
                                              .banksoal_id = "b",
                                              .soal_id = soal,
                                              .peserta_id = peserta,
                                              .jadwal_id = jadwal,
                                              .part = part,
                                              .created_at = created_at};
    };
    auto answered = slot("s2a", "q1", "p", "j-active", 2, "2024-01-01 10:00:01");
    answered.ragu_ragu = answered.answered = true;
    Insert(db_, {slot("s2b", "q2", "p", "j-active", 2, "2024-01-01 10:00:02"), answered,
                 slot("s1", "q3", "p", "j-active", 1, "2024-01-01 10:00:00"),
                 slot("other", "q4", "p", "j-paused", 2, "2024-01-01 10:00:03"),
                 slot("theirs", "q5", "r", "j-active", 2, "2024-01-01 10:00:04")});
    // s2b keeps a null answer, so the checks below cover both a stored answer and a null that must
    // be read as no value.
    db_.Exec("UPDATE jawaban_pesertas SET jawab = 'B', paper_code = 'K-1' WHERE id = 's2a'");
    // Keeps the order of the slots, so comparing its result checks the order as well as the
    // choice. s2b is inserted before s2a but created a second later, so the expected order cannot
    // come from insertion.
    auto ids = [](const domain::AttemptWithSlots& a) {
        std::vector<std::string> out;
        for (const auto& s : a.slots) {
            out.push_back(s.Id);
        }
        return out;
    };

    auto part = repo_->FindActiveLatestWithPart(ctx_, "p");
    ASSERT_TRUE(part.has_value()) << part.error().message;
    EXPECT_EQ(part->attempt.Id, "run");
    EXPECT_EQ(part->attempt.LastPart, 2);
    EXPECT_EQ(ids(*part), (std::vector<std::string>{"s2a", "s2b"}));
    ASSERT_EQ(part->slots.size(), 2u);
    EXPECT_TRUE(part->slots[0].Answered);
    EXPECT_EQ(part->slots[0].SoalId, "q1");
    EXPECT_EQ(part->slots[0].Jawab, "B");
    EXPECT_TRUE(part->slots[0].RaguRagu);
    EXPECT_EQ(part->slots[0].PaperCode, "K-1");
    EXPECT_FALSE(part->slots[1].RaguRagu);
    EXPECT_FALSE(part->slots[1].Jawab.has_value());
    // The joined read must decode the attempt's columns just as the single read does; the update
    // time and the start time are compared between the two.
    auto alone = repo_->FindActiveLatestByPesertaId(ctx_, "p");
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(alone->UpdatedAt, part->attempt.UpdatedAt);
    EXPECT_EQ(alone->MulaiUjianShadow, part->attempt.MulaiUjianShadow);

    struct Case {
        const char* name;
        const char* peserta;
        const char* slot;
        const char* attempt;  // "" when none
        std::vector<std::string> slots;
    };
    // A named slot is matched by its participant, not by the attempt's schedule: "other" belongs
    // to j-paused and still comes back beside run. A slot that is missing or somebody else's
    // leaves the attempt in place with an empty list, so the caller can tell that from having no
    // running attempt.
    const std::vector<Case> cases = {
        {"own slot of the attempt", "p", "s1", "run", {"s1"}},
        {"own slot of another schedule", "p", "other", "run", {"other"}},
        {"somebody else's slot", "p", "theirs", "run", {}},
        {"no such slot", "p", "nope", "run", {}},
        {"no running attempt", "nobody", "s1", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = repo_->FindActiveLatestWithSlot(ctx_, c.peserta, c.slot);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_EQ(got->attempt.Id, c.attempt);
        EXPECT_EQ(ids(*got), c.slots);
    }

    // No attempt at all is a success with an empty Id and no slots, unlike participant q below,
    // whose attempt has an Id but no slots.
    auto none = repo_->FindActiveLatestWithPart(ctx_, "nobody");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->attempt.Id.empty());
    EXPECT_TRUE(none->slots.empty());
    auto empty = repo_->FindActiveLatestWithPart(ctx_, "q");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->attempt.Id, "idle");
    EXPECT_TRUE(empty->slots.empty());
    (void)next;
}

TEST_F(SiswaUjianRepoTest, PaginateCountsTheWholeScheduleAndEndsOnePastTheLastRow) {
    REQUIRE_PG(db_);
    // 25 attempts of j-active, participants p01..p25; 3 numbers hold "5".
    std::vector<testsupport::PesertaRow> pesertas;
    std::vector<testsupport::SiswaUjianRow> attempts;
    // The minute in created_at rises with i, so newest first starts at a25. The first five
    // attempts are only enrolled (status 0) and the rest are running. The numbers that contain "5"
    // are N05, N15 and N25.
    for (int i = 1; i <= 25; ++i) {
        const std::string n = fmt::format("{:02}", i);
        pesertas.push_back({.id = "p" + n, .no_ujian = "N" + n, .nama = "N"});
        attempts.push_back({.id = "a" + std::to_string(i),
                            .peserta_id = "p" + n,
                            .jadwal_id = "j-active",
                            .status_ujian = i <= 5 ? 0 : 1,
                            .created_at = fmt::format("2024-01-01 00:{:02}:00", i),
                            .updated_at = "now"});
    }
    Insert(db_, pesertas);
    Insert(db_, attempts);
    // Two memberships each for p01 and p02 in the listed groups: still one row each.
    Insert(db_, {testsupport::GroupMemberRow{.id = "m1", .group_id = "g1", .student_id = "p01"},
                 testsupport::GroupMemberRow{.id = "m2", .group_id = "g2", .student_id = "p01"},
                 testsupport::GroupMemberRow{.id = "m3", .group_id = "g1", .student_id = "p02"},
                 testsupport::GroupMemberRow{.id = "m4", .group_id = "g2", .student_id = "p02"},
                 testsupport::GroupMemberRow{.id = "m5", .group_id = "g3", .student_id = "p03"}});
    struct Case {
        const char* name;
        dto::QuerySiswaUjian q;
        std::int64_t from, to;
        int last_page;
        std::size_t rows;
        std::string first;
    };
    // A status of -1 means no filter, as 0 is itself a status to filter by. An empty number or
    // group list likewise filters nothing.
    auto q = [](int page, int per, std::string peserta, int status,
                std::vector<std::string> groups) {
        dto::QuerySiswaUjian out;
        out.page = {page, per};
        out.JadwalId = "j-active";
        out.Peserta = std::move(peserta);
        out.Status = status;
        out.GroupId = std::move(groups);
        return out;
    };
    // to is from plus the rows on the page: page 2 of 10 starts at 11, holds a15 down to a6 and
    // ends at 21. last_page comes from the whole schedule, not from the filtered rows: the number
    // filter matches 3 rows, yet 25 attempts at 10 per page give 3 pages. The group filter leaves
    // out p03, who is only in g3. Page 0 with size 0 falls back to the first page and a default
    // size that holds all 25.
    const std::vector<Case> cases = {
        {"number filter", q(1, 10, "5", -1, {}), 1, 4, 3, 3, "a25"},
        {"second page", q(2, 10, "", -1, {}), 11, 21, 3, 10, "a15"},
        {"last page", q(3, 10, "", -1, {}), 21, 26, 3, 5, "a5"},
        {"enrolled only", q(1, 35, "", 0, {}), 1, 6, 1, 5, "a5"},
        {"groups", q(1, 35, "", -1, {"g1", "g2"}), 1, 3, 1, 2, "a2"},
        {"page 0 reads as 1", q(0, 0, "", -1, {}), 1, 26, 1, 25, "a25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = repo_->Paginate(ctx_, c.q);
        ASSERT_TRUE(page.has_value()) << page.error().message;
        // The total stays 25 under every filter, because it counts the schedule's attempts before
        // the filters apply.
        EXPECT_EQ(page->total, 25);
        EXPECT_EQ(page->from, c.from);
        EXPECT_EQ(page->to, c.to);
        EXPECT_EQ(page->last_page, c.last_page);
        // Fatal, because front() on an empty page would be undefined.
        ASSERT_EQ(page->data.size(), c.rows);
        EXPECT_EQ(page->data.front().Id, c.first);
    }
}

TEST_F(SiswaUjianRepoTest, UpdateWritesOnlyItsColumnsAndOnlyInTheExpectedState) {
    REQUIRE_PG(db_);
    // The column keeps microseconds.
    auto now =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    Attempt("a", "p", "j-active", 1, now, now);
    // Every writer below starts from this one copy, which grows stale as the row changes, just as
    // it would with several requests in flight.
    auto read = repo_->FindById(ctx_, "a");
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->Id, "a");

    // A part change lands after the paper read took its copy of the row.
    SiswaUjian part = *read;
    part.LastPart = 2;
    // The mask names the columns to write, and the last argument is the state the row must be in.
    // The result is true when the row was written.
    auto moved = repo_->Update(ctx_, part, domain::su::kLastPart, domain::kUjianRunning);
    ASSERT_TRUE(moved.has_value()) << moved.error().message;
    EXPECT_TRUE(*moved);
    SiswaUjian paper = *read;
    // This copy still has the old LastPart. Since the mask names only the remaining time, the part
    // change survives and the row reads 2/1234; writing the whole row would have undone it.
    paper.SisaWaktu = 1234;
    auto ticked = repo_->Update(ctx_, paper, domain::su::kSisaWaktu, domain::kUjianRunning);
    ASSERT_TRUE(ticked.has_value());
    EXPECT_TRUE(*ticked);
    EXPECT_EQ(db_.Exec("SELECT last_part || '/' || sisa_waktu FROM siswa_ujians"), "2/1234");

    // A writer expecting an enrolled attempt finds it running and changes nothing.
    SiswaUjian start = *read;
    // A state mismatch is not an error: the call succeeds with false and neither column of the
    // mask is written. The row therefore keeps 1234, and its start time stays null, shown as "-".
    start.SisaWaktu = 5400;
    start.MulaiUjian = "2024-01-01 07:30:00";
    auto stale = repo_->Update(ctx_, start, domain::su::kSisaWaktu | domain::su::kMulaiUjian,
                               domain::kUjianEnrolled);
    ASSERT_TRUE(stale.has_value());
    EXPECT_FALSE(*stale);
    EXPECT_EQ(db_.Exec("SELECT sisa_waktu || coalesce(mulai_ujian, '-') FROM siswa_ujians"),
              "1234-");

    // Times are written as the UTC clock time they were read as.
    SiswaUjian resumed = *read;
    // Reading back exactly 3600 s more rules out a shift by the session's time zone, which would
    // show up as extra seconds in the difference.
    resumed.CreatedAt = now + 1h;
    auto shifted = repo_->Update(ctx_, resumed, domain::su::kCreatedAt, domain::kUjianRunning);
    ASSERT_TRUE(shifted.has_value());
    auto again = repo_->FindById(ctx_, "a");
    ASSERT_TRUE(again.has_value() && again->CreatedAt.has_value());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*again->CreatedAt - now).count(),
              3600);
}

// The clock write commits without waiting for the disk; that must stay its
// own: the next commit on the same pooled session (an answer) waits again.
TEST_F(SiswaUjianRepoTest, ClockWriteIsLazyOnlyForItself) {
    REQUIRE_PG(db_);
    // With a single session, the final check is sure to look at the same session that ran the
    // clock writes.
    auto pool = PoolOfOne();
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    auto repo = repository::NewSiswaUjian(*pool);
    auto now = std::chrono::system_clock::now();
    // Only run has the running status. done has status 2, so its clock write must match no row.
    Attempt("run", "p", "j-active", 1, now, now);
    Attempt("done", "q", "j-active", 2, now, now);

    auto ticked = repo->UpdateClock(ctx_, "run", 4321, base::NullTime(now));
    ASSERT_TRUE(ticked.has_value()) << ticked.error().message;
    EXPECT_TRUE(*ticked);
    // A refused clock write reports false rather than an error, and the row keeps its 0.
    auto finished = repo->UpdateClock(ctx_, "done", 4321, base::NullTime(now));
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(*finished);
    EXPECT_EQ(db_.Exec("SELECT string_agg(id || '=' || sisa_waktu, ',' ORDER BY id) "
                       "FROM siswa_ujians"),
              "done=0,run=4321");

    // Had the relaxed setting been made for the session rather than for the one write, it would
    // still show here, and later commits would not wait for the disk either.
    EXPECT_EQ(SyncCommit(**pool), "on");
}

// The paper read's own clock write: the schedule's 5400 s less the whole
// seconds since the start, only while they last and only for a start time
// in the form the server writes; a start in that form that is no date fails
// the statement (the caller then reads without it). Like UpdateClock it
// leaves the session waiting for the disk on its next commit.
TEST_F(SiswaUjianRepoTest, TickingReadWritesTheClockWhileTheTimeLasts) {
    REQUIRE_PG(db_);
    auto pool = PoolOfOne();
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    auto repo = repository::NewSiswaUjian(*pool);
    const auto now = std::chrono::system_clock::now();
    // Without a shadow the start time stays as inserted. clock is the value expected both in the
    // result and in the row; no value means that nothing was written.
    struct Case {
        const char* name;
        std::optional<std::string> shadow;
        bool fails;
        std::optional<std::int64_t> clock;
    };
    // The clock is 5400 less the seconds elapsed: 100 s in leaves 5300 and 5399 s in leaves 1. At
    // 5402 s nothing would be left, so no clock is written or returned. The same now is used for
    // the start text and for the read, so the time the test itself takes does not change the
    // numbers.
    const std::vector<Case> cases = {
        {"100 s in", util::FormatDateTime(now - 100s), false, 5300},
        {"the last second", util::FormatDateTime(now - 5399s), false, 1},
        {"time is over", util::FormatDateTime(now - 5402s), false, std::nullopt},
        {"no start time", std::nullopt, false, std::nullopt},
        {"not a start time", std::string("kemarin"), false, std::nullopt},
        {"no such day", std::string("2024-02-30 10:00:00"), true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh attempt for each case puts the clock back to 0. The slot is not deleted, which
        // is why its insert below tolerates a conflict from the second case on.
        db_.Exec("DELETE FROM siswa_ujians");
        Attempt("run", "p", "j-active", 1, now, now);
        db_.Exec(
            "INSERT INTO jawaban_pesertas (id, banksoal_id, soal_id, peserta_id, jadwal_id, "
            "ragu_ragu, iscorrect, answered, checked, point, part, created_at) VALUES "
            "('s1', 'b', 'q1', 'p', 'j-active', false, false, false, false, 0, 1, now()) "
            "ON CONFLICT DO NOTHING");
        if (c.shadow) {
            db_.Exec("UPDATE siswa_ujians SET mulai_ujian_shadow = '" + *c.shadow + "'");
        }
        auto got = repo->FindActiveLatestWithPartTicking(ctx_, "p", now);
        if (c.fails) {
            EXPECT_FALSE(got.has_value());
        } else {
            // An attempt whose clock cannot be worked out still comes back with its slot; only a
            // failing statement yields nothing.
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(got->attempt.Id, "run");
            ASSERT_EQ(got->slots.size(), 1u);
            EXPECT_EQ(got->slots[0].Id, "s1");
            EXPECT_EQ(got->clock, c.clock);
        }
        // Without a clock the column must still hold the 0 it was inserted with, and that includes
        // the case where the statement failed.
        EXPECT_EQ(db_.Exec("SELECT sisa_waktu FROM siswa_ujians"),
                  std::to_string(c.clock.value_or(0)));
    }
    auto none = repo->FindActiveLatestWithPartTicking(ctx_, "nobody", now);
    ASSERT_TRUE(none.has_value()) << none.error().message;
    EXPECT_TRUE(none->attempt.Id.empty());
    EXPECT_FALSE(none->clock.has_value());

    // The loop also ran a failing statement on this one session, so the setting must have survived
    // an error as well as successful writes.
    EXPECT_EQ(SyncCommit(**pool), "on");
}

// Paper reads of participants at once share one statement: each gets its
// own attempt, slots and clock, and a participant with no running attempt
// gets none.
TEST_F(SiswaUjianRepoTest, TickingReadsOfParticipantsAtOnceShareOneStatement) {
    REQUIRE_PG(db_);
    constexpr int kN = 5;
    const auto now = std::chrono::system_clock::now();
    // Creates a participant with one attempt, started the given number of seconds ago, and one
    // slot, all sharing the suffix n, so that each result can be traced to its owner.
    auto attempt = [&](const std::string& n, int status, std::chrono::seconds in) {
        Attempt("a" + n, "p" + n, "j-active", status, now, now);
        db_.Exec("UPDATE siswa_ujians SET mulai_ujian_shadow = '" + util::FormatDateTime(now - in) +
                 "' WHERE id = 'a" + n + "'");
        db_.Exec(
            "INSERT INTO jawaban_pesertas (id, banksoal_id, soal_id, peserta_id, jadwal_id, "
            "ragu_ragu, iscorrect, answered, checked, point, part, created_at) VALUES ('s" +
            n + "', 'b', 'q1', 'p" + n + "', 'j-active', false, false, false, false, 0, 1, now())");
    };
    attempt("g", 1, 10s);
    // Start times 10 s apart give each reader its own clock value, so results handed to the wrong
    // caller would show. Number 2 has a finished attempt and must get nothing, without upsetting
    // the others in the same statement.
    for (int i = 0; i < kN; ++i) {
        attempt(std::to_string(i), i == 2 ? 3 : 1, std::chrono::seconds(100 + 10 * i));
    }
    // Another session holds the first reader's attempt, so that its statement
    // waits and the others gather behind it.
    component::PgConn holder(component::ConnectionInfo(db_.Part()));
    holder.Exec("BEGIN", 0, nullptr, nullptr);
    holder.Exec("SELECT 1 FROM siswa_ujians WHERE id = 'ag' FOR UPDATE", 0, nullptr, nullptr);
    // The counters cover more than this test's calls, so only differences from this snapshot are
    // compared.
    const auto before = component::Batch::All();
    // std::launch::async is needed: a deferred call would not start until get(), and the counter
    // awaited below would not move.
    auto first = std::async(std::launch::async, [&] {
        return repo_->FindActiveLatestWithPartTicking(ctx_, "pg", now);
    });
    // The others start only after the first statement has been sent; sooner, they could join its
    // batch and change the count of statements.
    Until([&] { return component::Batch::All().statements > before.statements; });
    std::vector<std::future<domain::Result<domain::AttemptWithSlots>>> rest;
    for (int i = 0; i < kN; ++i) {
        // i is captured by value because the loop changes it while the threads are running.
        rest.push_back(std::async(std::launch::async, [&, i] {
            return repo_->FindActiveLatestWithPartTicking(ctx_, "p" + std::to_string(i), now);
        }));
    }
    // All five must be queued before the lock is released. Otherwise the early ones could go out
    // alone, and the total would no longer be two statements.
    Until([&] { return component::Batch::All().waiting == before.waiting + kN; });
    holder.Exec("COMMIT", 0, nullptr, nullptr);

    auto g = first.get();
    ASSERT_TRUE(g.has_value()) << g.error().message;
    EXPECT_EQ(g->clock, 5390);
    for (int i = 0; i < kN; ++i) {
        SCOPED_TRACE(i);
        const auto n = std::to_string(i);
        auto got = rest[i].get();
        ASSERT_TRUE(got.has_value()) << got.error().message;
        // The finished attempt gives an empty result inside a successful call, the same answer as
        // a read made alone.
        if (i == 2) {
            EXPECT_TRUE(got->attempt.Id.empty());
            EXPECT_TRUE(got->slots.empty());
            EXPECT_FALSE(got->clock.has_value());
            continue;
        }
        EXPECT_EQ(got->attempt.Id, "a" + n);
        ASSERT_EQ(got->slots.size(), 1u);
        EXPECT_EQ(got->slots[0].Id, "s" + n);
        // For i = 3 this is 5400 - 100 - 30 = 5270, the same value that the row check below
        // expects for a3.
        EXPECT_EQ(got->clock, 5400 - 100 - 10 * i);
    }
    // One statement for the reader that was held up and one for the five that gathered behind it.
    EXPECT_EQ(component::Batch::All().statements - before.statements, 2u);
    EXPECT_EQ(db_.Exec("SELECT string_agg(id || '=' || sisa_waktu, ',' ORDER BY id) "
                       "FROM siswa_ujians"),
              "a0=5300,a1=5290,a2=0,a3=5270,a4=5260,ag=5390");
}

// Answers of participants at once are checked and stored in one statement:
// each member's own guard refuses it alone, and each gets back what it needs
// to tell its refusal apart.
TEST_F(SiswaUjianRepoTest, AnswersOfParticipantsAtOnceAreCheckedAndStoredInOneStatement) {
    REQUIRE_PG(db_);
    const auto now = std::chrono::system_clock::now();
    // Two questions, of type 1 and type 10. The id "gone" used below is left out on purpose, for
    // the member whose slot points to no question.
    db_.Exec(
        "INSERT INTO soals (id, banksoal_id, tipe_soal, case_sensitive, pertanyaan, layout, "
        "absolute_eval, sequence, paper_answer) VALUES ('q1', 'b', 1, false, '', 1, false, 0, "
        "false), ('q10', 'b', 10, false, '', 1, false, 0, false)");
    // The defaults describe an answer that is accepted and stored, so each member below names only
    // what makes it differ. The fields after the masks are what the call must return and what the
    // slot must hold afterwards.
    struct Member {
        const char* name;
        int status = 1;                 // the attempt's
        std::chrono::seconds in = 60s;  // since its start
        const char* slot_jadwal = "j-active";
        const char* soal = "q1";
        const char* slot = nullptr;  // answered, when not its own
        const char* jawab = "B";
        std::uint64_t valid = ~std::uint64_t{0};
        std::uint64_t blank = 0;
        // What comes back and stays.
        bool attempt = true;
        bool has_slot = true;
        std::optional<std::int64_t> tipe = 1;
        bool stored = true;
        const char* stays = "B true";
    };
    // valid is a mask indexed by question type. Clearing bit 10 refuses an answer to q10 while the
    // other types stay allowed.
    const std::uint64_t no10 = ~(std::uint64_t{1} << 10);
    // gate has to come first, since the lock is taken on a0. blank = 2 sets bit 1, so for a type 1
    // question the answer "0" is stored but the slot stays unanswered. With 30 s of grace the
    // limit is 5430 s: 5425 is accepted and 5431 is not. The finished attempt brings back neither
    // attempt nor slot, but still the question's type.
    const std::vector<Member> members = {
        {.name = "gate"},
        {.name = "stored"},
        {.name = "blank", .jawab = "0", .blank = 2, .stays = "0 false"},
        {.name = "in the grace", .in = 5400s + 25s},
        {.name = "time over", .in = 5400s + 31s, .stored = false, .stays = "- false"},
        {.name = "no start", .in = -1s, .stored = false, .stays = "- false"},
        {.name = "not its type",
         .soal = "q10",
         .valid = no10,
         .tipe = 10,
         .stored = false,
         .stays = "- false"},
        {.name = "other schedule", .slot_jadwal = "j-paused", .stored = false, .stays = "- false"},
        {.name = "no question", .soal = "gone", .tipe = {}, .stored = false, .stays = "- false"},
        {.name = "no slot",
         .slot = "nope",
         .has_slot = false,
         .tipe = {},
         .stored = false,
         .stays = "- false"},
        {.name = "finished attempt",
         .status = 3,
         .attempt = false,
         .has_slot = false,
         .stored = false,
         .stays = "- false"},
    };
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& m = members[i];
        const auto n = std::to_string(i);
        Attempt("a" + n, "p" + n, "j-active", m.status, now, now);
        // A negative value stands for an attempt with no start time, so the column is left as
        // inserted.
        if (m.in >= 0s) {
            db_.Exec("UPDATE siswa_ujians SET mulai_ujian_shadow = '" +
                     util::FormatDateTime(now - m.in) + "' WHERE id = 'a" + n + "'");
        }
        // Every member gets a slot of its own, even the one that names "nope", so the final check
        // can show that a wrong slot id left it untouched.
        db_.Exec(
            "INSERT INTO jawaban_pesertas (id, banksoal_id, soal_id, peserta_id, jadwal_id, "
            "ragu_ragu, iscorrect, answered, checked, point, part, created_at) VALUES ('s" +
            n + "', 'b', '" + m.soal + "', 'p" + n + "', '" + m.slot_jadwal +
            "', false, false, false, false, 0, 1, now())");
    }
    // Another session holds the first member's attempt, so that its statement
    // waits and the others gather behind it.
    component::PgConn holder(component::ConnectionInfo(db_.Part()));
    holder.Exec("BEGIN", 0, nullptr, nullptr);
    holder.Exec("SELECT 1 FROM siswa_ujians WHERE id = 'a0' FOR UPDATE", 0, nullptr, nullptr);
    // Runs member i's call with its own masks and a grace of 30 s. It is used both from the
    // threads and for the single call at the end, so the same arguments can be repeated.
    auto store = [&](std::size_t i) {
        const auto& m = members[i];
        const auto n = std::to_string(i);
        return repo_->StoreAnswer(ctx_, "p" + n, m.slot ? m.slot : "s" + n, m.jawab, m.valid,
                                  m.blank, 30, now);
    };
    const auto before = component::Batch::All();
    std::vector<std::future<domain::Result<domain::SiswaUjianRepository::AnswerStored>>> got;
    got.push_back(std::async(std::launch::async, store, 0));
    Until([&] { return component::Batch::All().statements > before.statements; });
    for (std::size_t i = 1; i < members.size(); ++i) {
        got.push_back(std::async(std::launch::async, store, i));
    }
    // All ten remaining members must be waiting before the lock goes, so that they are checked
    // together in a single statement.
    Until([&] { return component::Batch::All().waiting == before.waiting + members.size() - 1; });
    holder.Exec("COMMIT", 0, nullptr, nullptr);

    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& m = members[i];
        SCOPED_TRACE(m.name);
        const auto n = std::to_string(i);
        auto r = got[i].get();
        ASSERT_TRUE(r.has_value()) << r.error().message;
        // A refused member still gets a successful result. Which of the attempt, slot and type are
        // filled in, together with the slot's schedule, is what lets the caller tell one refusal
        // from another.
        EXPECT_EQ(r->read.attempt.Id, m.attempt ? "a" + n : "");
        ASSERT_EQ(r->read.slots.size(), m.has_slot ? 1u : 0u);
        if (m.has_slot) {
            EXPECT_EQ(r->read.slots[0].Id, "s" + n);
            EXPECT_EQ(r->read.slots[0].JadwalId, m.slot_jadwal);
        }
        EXPECT_EQ(r->tipe_soal, m.tipe);
        EXPECT_EQ(r->stored, m.stored);
        // The stored row is checked apart from the reply: "- false" means no answer was written
        // and the slot is still unanswered, so a refusal changed nothing.
        EXPECT_EQ(db_.Exec("SELECT coalesce(jawab, '-') || ' ' || answered FROM jawaban_pesertas "
                           "WHERE id = 's" +
                           n + "'"),
                  m.stays);
    }
    EXPECT_EQ(component::Batch::All().statements - before.statements, 2u);
    // A start time in the server's form that is no date fails the statement.
    db_.Exec("UPDATE siswa_ujians SET mulai_ujian_shadow = '2024-02-30 10:00:00' WHERE id = 'a1'");
    // The same member was stored above with the same arguments, so only the changed start time can
    // account for the failure. It runs alone here, as an error would fail every member sharing its
    // statement.
    EXPECT_FALSE(store(1).has_value());
}

TEST_F(SiswaUjianRepoTest, OneAttemptPerParticipantAndSchedule) {
    REQUIRE_PG(db_);
    SiswaUjian a;
    a.Id = "a1";
    a.PesertaId = "p";
    a.JadwalId = "j-active";
    a.BanksoalId = "b";
    a.LastPart = 1;
    ASSERT_TRUE(repo_->Save(ctx_, a).has_value());
    // Only the id changes, so the conflict comes from the pair of participant and schedule, not
    // from the primary key.
    a.Id = "a2";
    auto second = repo_->Save(ctx_, a);
    ASSERT_FALSE(second.has_value());
    // The error has a kind of its own, so a caller can tell an attempt that already exists from a
    // database failure.
    EXPECT_TRUE(second.error().Is(domain::Error::Kind::kDuplicate)) << second.error().message;
    auto found = repo_->FindByPesertaIdAndJadwalId(ctx_, "p", "j-active");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Id, "a1");
    // As with the other single reads, no match is a success with an empty Id.
    auto none = repo_->FindByPesertaIdAndJadwalId(ctx_, "p", "j-paused");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->Id.empty());
}

TEST_F(SiswaUjianRepoTest, EmptyIdListsRunNoStatement) {
    REQUIRE_PG(db_);
    auto tx = dbr_->Begin(ctx_);
    ASSERT_TRUE(tx.has_value()) << tx.error().message;
    // A failed statement leaves the transaction refusing every further one,
    // so a list read that answers there cannot have reached the database.
    SiswaUjian a;
    a.Id = "a1";
    a.PesertaId = "p";
    a.JadwalId = "j-active";
    a.BanksoalId = "b";
    ASSERT_TRUE(repo_->Save(**tx, a).has_value());
    // This failure is intended: it repeats the insert to put the transaction into PostgreSQL's
    // aborted state, which the reads below depend on.
    ASSERT_FALSE(repo_->Save(**tx, a).has_value());
    auto by_ids = repo_->FindByIds(**tx, {});
    ASSERT_TRUE(by_ids.has_value()) << by_ids.error().message;
    EXPECT_TRUE(by_ids->empty());
    auto by_jadwals = repo_->FindByPesertaIdAndJadwalIds(**tx, "p", {});
    ASSERT_TRUE(by_jadwals.has_value()) << by_jadwals.error().message;
    EXPECT_TRUE(by_jadwals->empty());
    // The counter-check: with one id in the list the read does reach the database and is refused.
    // Without it, the two successes above could also mean that the transaction was never aborted.
    EXPECT_FALSE(repo_->FindByIds(**tx, {"a1"}).has_value());
}

}  // namespace
