/*
 * Exercises the repository of participants' answer slots on a scratch PostgreSQL database: reads
 * in sheet order, resets, the correction queue, guarded answer writes and image appends. Attempts
 * and questions are inserted directly through db_, slots through SaveAll, and outcomes are read
 * back with FindById or SQL. The last three tests use extra connections that hold row locks, so
 * that an answer meets a finish or other answers in a fixed order; there, each step has to wait
 * until the one before it is seen to block or to gather.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "dto/soal.hpp"
#include "internal/component/database.hpp"
#include "internal/component/db_batch.hpp"
#include "internal/component/db_conn.hpp"
#include "internal/repository/jawaban_peserta_repository.hpp"
#include "internal/util/record.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/pg.hpp"

namespace {

using namespace std::chrono;
using domain::JawabanPeserta;

// Midnight on 5 March 2024. Slots are placed at microsecond offsets from it, and answer times at
// whole seconds or hours.
const base::SystemTime kT0 = base::SystemTime(sys_days(year{2024} / 3 / 5).time_since_epoch());

// A statement on a connection of the test's own, beside the repository's pool.
component::Result Sql(component::PgConn& c, const char* sql) {
    return c.Exec(sql, 0, nullptr, nullptr);
}

class JawabanPesertaRepoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        // One batch of a kind under way at a time (a pool advised for one
        // database core), so that answers at once gather behind it.
        auto pool = component::GetDatabaseConnection(db_.Part(3));
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        pool_ = *pool;
        repo_ = repository::NewJawabanPeserta(pool_);
        // Uses the same pool as repo_, so a transaction begun here can be passed to the
        // repository's methods in place of ctx_.
        tx_ = component::NewDbRepository(pool_);
    }

    // Makes a slot nobody has answered yet, with "0" as its text. The last argument sets
    // created_at in microseconds after kT0 and with it the slot's place on the sheet; the order of
    // saving plays no part.
    static JawabanPeserta Slot(std::string id,
                               std::string peserta,
                               std::string jadwal,
                               std::string soal,
                               int part,
                               int us) {
        JawabanPeserta s;
        s.Id = std::move(id);
        s.BanksoalId = "bank-1";
        s.SoalId = std::move(soal);
        s.PesertaId = std::move(peserta);
        s.JadwalId = std::move(jadwal);
        s.Jawab = "0";
        s.Part = part;
        s.CreatedAt = kT0 + microseconds(us);
        s.UpdatedAt = s.CreatedAt;
        return s;
    }

    // In these tests status 1 is a running attempt, which accepts answers, and 3 is a finished
    // one, which refuses them.
    void Attempt(const std::string& id,
                 const std::string& peserta,
                 const std::string& jadwal,
                 int status) {
        Insert(db_, testsupport::SiswaUjianRow{.id = id,
                                               .peserta_id = peserta,
                                               .jadwal_id = jadwal,
                                               .banksoal_id = "bank-1",
                                               .status_ujian = status});
    }

    // A question of bank-1 made the given minutes into 2024.
    void Question(const std::string& id, int type, int minute) {
        Insert(db_, testsupport::SoalRow{.id = id,
                                         .banksoal_id = "bank-1",
                                         .tipe_soal = type,
                                         .pertanyaan = "q",
                                         .created_at = fmt::format("2024-01-01 {:02}:{:02}:00",
                                                                   minute / 60, minute % 60)});
    }

    void Save(const std::vector<JawabanPeserta>& list) {
        auto st = repo_->SaveAll(ctx_, list);
        ASSERT_TRUE(st.has_value()) << st.error().message;
    }

    // ASSERT cannot be used in a function that returns a value, so a failed read is recorded and
    // yields a blank record; the caller's comparisons then run on that instead of on an error.
    JawabanPeserta Read(const std::string& id) {
        auto r = repo_->FindById(ctx_, id);
        EXPECT_TRUE(r.has_value());
        return r.has_value() ? *r : JawabanPeserta{};
    }

    static std::vector<std::string> Ids(const std::vector<JawabanPeserta>& list) {
        std::vector<std::string> out;
        for (const auto& s : list) {
            out.push_back(s.Id);
        }
        return out;
    }

    testsupport::ScratchDb db_;
    std::shared_ptr<component::Pool> pool_;
    std::unique_ptr<domain::JawabanPesertaRepository> repo_;
    std::unique_ptr<domain::DbRepository> tx_;
    base::Ctx ctx_;
};

TEST_F(JawabanPesertaRepoTest, ReadsComeInSheetOrderAndSingleReadsGiveTheEmptyRecord) {
    REQUIRE_PG(db_);
    // Inserted out of order; created_at one microsecond apart is the order.
    auto c = Slot("c", "p1", "j1", "s3", 2, 3);
    auto a = Slot("a", "p1", "j1", "s1", 1, 1);
    a.Jawab = R"({"text":"\u003cb\u003e","images":[]})";
    a.PaperCode = "1;2;3;4";
    a.Point = 2.5;
    auto b = Slot("b", "p1", "j1", "s2", 1, 2);
    // Leaves the answer NULL, which must come back as absent and not as an empty text or "0".
    b.Jawab.reset();
    auto other = Slot("x", "p2", "j1", "s1", 1, 0);
    Save({c, a, b, other});

    auto part1 = repo_->FindByPesertaIdAndJadwalIdAndPart(ctx_, "p1", "j1", 1);
    ASSERT_TRUE(part1.has_value());
    EXPECT_EQ(Ids(*part1), (std::vector<std::string>{"a", "b"}));
    auto all = repo_->FindByPesertaIdAndJadwalIdAndBanksoalId(ctx_, "p1", "j1", "bank-1");
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(Ids(*all), (std::vector<std::string>{"a", "b", "c"}));
    // x comes first although p2 is named second: the slots of all the participants are sorted
    // together by created_at, and x has offset 0.
    auto both = repo_->FindByJadwalIdAndPesertaIds(ctx_, "j1", {"p1", "p2"});
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(Ids(*both), (std::vector<std::string>{"x", "a", "b", "c"}));
    // No participants means no slots; the empty list must not drop the condition and return the
    // whole schedule.
    auto none = repo_->FindByJadwalIdAndPesertaIds(ctx_, "j1", {});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    // Every column comes back as written, the microseconds and NULLs too.
    auto got = Read("a");
    // Comparing the JSON of both records checks all the serialised fields at once, so a column
    // mapped to the wrong field shows here.
    EXPECT_EQ(util::json::ToJson(got), util::json::ToJson(a));
    EXPECT_FALSE(Read("b").Jawab.has_value());

    auto mine = repo_->FindByIdAndPesertaId(ctx_, "a", "p1");
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ(mine->Id, "a");
    // The slot exists but belongs to p1. A wrong owner gives an empty record and no error.
    auto theirs = repo_->FindByIdAndPesertaId(ctx_, "a", "p2");
    ASSERT_TRUE(theirs.has_value());
    EXPECT_EQ(theirs->Id, "");
    auto paper = repo_->FindByBanksoalAndPaperCode(ctx_, "bank-1", "1;2;3;4");
    ASSERT_TRUE(paper.has_value());
    EXPECT_EQ(paper->Id, "a");

    for (auto [pid, want] : {std::pair{"p1", true}, std::pair{"p3", false}}) {
        auto e = repo_->ExistsByPesertaIdAndJadwalId(ctx_, pid, "j1");
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(*e, want) << pid;
    }
    auto by_bank = repo_->ExistsByBanksoalIdSoalId(ctx_, "bank-1", "s3");
    ASSERT_TRUE(by_bank.has_value());
    EXPECT_TRUE(*by_bank);
    by_bank = repo_->ExistsByBanksoalIdSoalId(ctx_, "bank-1", "s9");
    ASSERT_TRUE(by_bank.has_value());
    EXPECT_FALSE(*by_bank);
}

TEST_F(JawabanPesertaRepoTest, ResetKeepsTheAnswerAndDeleteTakesEveryPart) {
    REQUIRE_PG(db_);
    auto a = Slot("a", "p1", "j1", "s1", 1, 1);
    a.Jawab = "o2";
    // Everything starts set, so the reset shows exactly what it clears: the point, Checked and
    // Iscorrect go, while the text, Answered and RaguRagu stay.
    a.Answered = a.RaguRagu = a.Checked = a.Iscorrect = true;
    a.Point = 4;
    Save({a, Slot("b", "p1", "j1", "s2", 2, 2), Slot("x", "p2", "j1", "s1", 1, 3)});

    // The order is schedule, bank, participant here, but bank, participant, schedule in the delete
    // below. All are passed as text, so a swapped pair would compile and simply match other rows
    // or none.
    ASSERT_TRUE(repo_->ResetChecked(ctx_, "j1", "bank-1", "p1").has_value());
    auto got = Read("a");
    EXPECT_EQ(got.Point, 0);
    EXPECT_FALSE(got.Checked);
    EXPECT_FALSE(got.Iscorrect);
    EXPECT_EQ(got.Jawab, "o2");
    EXPECT_TRUE(got.Answered);
    EXPECT_TRUE(got.RaguRagu);

    // Slot b lies in part 2 and must go too; x has the same bank and schedule but another
    // participant, and stays.
    ASSERT_TRUE(repo_->DeleteByBanksoalAndPesertaAndJadwal(ctx_, "bank-1", "p1", "j1").has_value());
    auto left = repo_->FindByPesertaIdAndJadwalId(ctx_, "p1", "j1");
    ASSERT_TRUE(left.has_value());
    EXPECT_TRUE(left->empty());
    EXPECT_EQ(Read("x").Id, "x");
}

TEST_F(JawabanPesertaRepoTest, CorrectionQueueHoldsOnlyUncheckedAnswersOfFinishedAttempts) {
    REQUIRE_PG(db_);
    // The later question is inserted first, so the order of the queue cannot come from the order
    // of insertion.
    Question("essay-late", 2, 20);
    Question("essay-early", 2, 10);
    Question("choice", 1, 5);
    Attempt("u-done", "p1", "j1", 3);
    Attempt("u-run", "p2", "j1", 1);
    std::vector<JawabanPeserta> slots;
    // 25 unchecked essay answers of the finished attempt, two questions.
    for (int i = 0; i < 25; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "e%02d", i);
        // Odd i goes to essay-early (12 slots) and even i to essay-late (13). The offset 100 - i
        // makes higher numbers older, so e23 comes before e21 in slot order.
        slots.push_back(Slot(id, "p1", "j1", i % 2 ? "essay-early" : "essay-late", 1, 100 - i));
    }
    // This slot and the next two each miss the essay queue for a reason of their own: one is
    // already checked, one belongs to a running attempt, and one answers a question of type 1.
    auto checked = Slot("checked", "p1", "j1", "essay-early", 1, 200);
    checked.Checked = true;
    slots.push_back(checked);
    slots.push_back(Slot("running", "p2", "j1", "essay-early", 1, 201));
    slots.push_back(Slot("choice", "p1", "j1", "choice", 1, 202));
    Save(slots);

    auto queue = repo_->SelectBanksoalIdNotChecked(ctx_, {2});
    ASSERT_TRUE(queue.has_value()) << queue.error().message;
    ASSERT_EQ(queue->size(), 1u);
    EXPECT_EQ((*queue)[0].BanksoalId, "bank-1");
    EXPECT_EQ((*queue)[0].Total, 25);
    queue = repo_->SelectBanksoalIdNotChecked(ctx_, {1, 2});
    ASSERT_TRUE(queue.has_value());
    // Asking for type 1 as well lets in the one choice slot, 25 + 1; the checked and the running
    // slots still stay out.
    EXPECT_EQ((*queue)[0].Total, 26);

    dto::QueryAnswer q;
    q.BkId = "bank-1";
    q.Qt = 2;
    // Page 3 at 10 a page starts at row 2 * 10 + 1 = 21, and "to" is the 5 rows left of 25, not
    // the position of the last one.
    q.page = {3, 10};
    auto page = repo_->SelectNotChecked(ctx_, q);
    ASSERT_TRUE(page.has_value()) << page.error().message;
    EXPECT_EQ(page->from, 21);
    EXPECT_EQ(page->to, 5);
    EXPECT_EQ(page->total, 25);
    EXPECT_EQ(page->last_page, 3);
    EXPECT_EQ(page->current_page, 3);
    EXPECT_EQ(page->per_page, 10);
    // The older question's answers first, each question's in slot order:
    // essay-early holds the 12 odd slots, so page 3 is the last 5 of
    // essay-late, newest slot (lowest i) last.
    EXPECT_EQ(Ids(page->data), (std::vector<std::string>{"e08", "e06", "e04", "e02", "e00"}));
    q.page = {1, 10};
    page = repo_->SelectNotChecked(ctx_, q);
    ASSERT_TRUE(page.has_value());
    // essay-early was made at minute 10, before essay-late at 20, so it leads. Its oldest slot has
    // the highest odd number, 23, at offset 100 - 23 = 77.
    EXPECT_EQ(page->data.front().Id, "e23");
}

TEST_F(JawabanPesertaRepoTest, AnswerWritesTouchOnlyTheirColumnsAndNeedTheRunningAttempt) {
    REQUIRE_PG(db_);
    Attempt("u1", "p1", "j1", 1);
    Attempt("u-other", "p1", "j2", 1);
    Attempt("u-done", "p2", "j1", 3);
    auto a = Slot("a", "p1", "j1", "s1", 1, 1);
    // Point, Checked and the opinion are filled in beforehand, so the comparison of whole records
    // below would show an answer write that touched them.
    a.Point = 3;
    a.Checked = true;
    a.AiOpinion = "ok";
    Save({a, Slot("z", "p2", "j1", "s1", 1, 2)});
    const auto at = kT0 + hours(1);

    auto ok = repo_->UpdateAnswer(ctx_, "a", "p1", "u1", "o2", true, at);
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    EXPECT_TRUE(*ok);
    ok = repo_->UpdateRagu(ctx_, "a", "p1", "u1", true);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    auto got = Read("a");
    // The expected record is the saved one with four fields changed. UpdateRagu is given no time,
    // so UpdatedAt has to remain what UpdateAnswer set.
    auto want = a;
    want.Jawab = "o2";
    want.Answered = true;
    want.RaguRagu = true;
    want.UpdatedAt = at;
    EXPECT_EQ(util::json::ToJson(got), util::json::ToJson(want));

    struct Refused {
        const char* name;
        const char* slot;
        const char* peserta;
        const char* ujian;
    };
    // Slot, participant and attempt must belong together and the attempt must be running. The
    // third row matches in everything but the status, the second in everything but the schedule. A
    // refusal is a successful result holding false, so callers have to look at the value, not only
    // for an error.
    for (const auto& r : std::vector<Refused>{{"another participant's slot", "a", "p2", "u1"},
                                              {"attempt of another schedule", "a", "p1", "u-other"},
                                              {"finished attempt", "z", "p2", "u-done"},
                                              {"no such attempt", "a", "p1", "nope"}}) {
        SCOPED_TRACE(r.name);
        auto res = repo_->UpdateAnswer(ctx_, r.slot, r.peserta, r.ujian, "late", true, at);
        ASSERT_TRUE(res.has_value());
        EXPECT_FALSE(*res);
        res = repo_->UpdateRagu(ctx_, r.slot, r.peserta, r.ujian, false);
        ASSERT_TRUE(res.has_value());
        EXPECT_FALSE(*res);
    }
    EXPECT_EQ(Read("a").Jawab, "o2");
    EXPECT_EQ(Read("z").Jawab, "0");

    // Scoring names only the slot, without participant or attempt, and must leave the answer text
    // as it is.
    ASSERT_TRUE(repo_->UpdateScore(ctx_, "a", true, 1.5, true).has_value());
    got = Read("a");
    EXPECT_EQ(got.Jawab, "o2");
    EXPECT_EQ(got.Point, 1.5);
    EXPECT_TRUE(got.Iscorrect);
}

TEST_F(JawabanPesertaRepoTest, ImagesAppendToWhatIsStoredUpToTheLimit) {
    REQUIRE_PG(db_);
    Attempt("u1", "p1", "j1", 1);
    auto a = Slot("a", "p1", "j1", "s1", 1, 1);
    a.Jawab = R"({"text":"my <answer>","images":[{"id":"i0","text":"student-answers/0.png"}]})";
    auto junk = Slot("b", "p1", "j1", "s2", 1, 2);
    junk.Jawab = "not json";
    Save({a, junk});
    const auto at = kT0 + hours(1);

    // One image is stored already and the limit is 10, so the calls with i = 1 to 9 fill the list
    // and the tenth is refused. The refusal is again false, not an error.
    for (int i = 1; i <= 10; ++i) {
        auto r = repo_->AppendImage(ctx_, "a", "p1", "u1",
                                    {"i" + std::to_string(i), "p" + std::to_string(i)}, 10, at);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(*r, i < 10) << "image " << i;
    }
    auto essay = util::json::FromJson<dto::FillEsayStudent>(Read("a").Jawab.value_or(""));
    ASSERT_TRUE(essay.has_value());
    EXPECT_EQ(essay->text, "my <answer>");
    ASSERT_EQ(essay->images.size(), 10u);
    EXPECT_EQ(essay->images[0].id, "i0");
    EXPECT_EQ(essay->images[9].id, "i9");
    EXPECT_EQ(essay->images[9].text, "p9");

    // The stored text cannot be parsed, so the append starts a new document: "not json" is not
    // carried over, the text is empty and the new image is the only one.
    auto r = repo_->AppendImage(ctx_, "b", "p1", "u1", {"n1", "x.png"}, 10, at);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_TRUE(*r);
    essay = util::json::FromJson<dto::FillEsayStudent>(Read("b").Jawab.value_or(""));
    ASSERT_TRUE(essay.has_value());
    EXPECT_EQ(essay->text, "");
    ASSERT_EQ(essay->images.size(), 1u);
    EXPECT_EQ(essay->images[0].text, "x.png");
}

// A finish that has taken the attempt makes an answer in flight wait and then
// refuses it, so nothing is stored after scoring has read the slots.
TEST_F(JawabanPesertaRepoTest, AnAnswerRacingAFinishWaitsAndIsRefused) {
    REQUIRE_PG(db_);
    Attempt("u1", "p1", "j1", 1);
    Save({Slot("a", "p1", "j1", "s1", 1, 1)});
    // A connection of its own, so that its open transaction is separate from the pool the
    // repository draws on.
    component::PgConn finish(component::ConnectionInfo(db_.Part()));
    Sql(finish, "BEGIN");
    // Until the COMMIT this transaction keeps the lock on the attempt's row, which the answer has
    // to get past.
    Sql(finish, "UPDATE siswa_ujians SET status_ujian = 3 WHERE id = 'u1'");
    // Needs a thread of its own: the call blocks until the COMMIT further down, which this thread
    // still has to send.
    auto pending = std::async(std::launch::async, [&] {
        return repo_->UpdateAnswer(ctx_, "a", "p1", "u1", "late", true, kT0);
    });
    // The answer waits on the finish's row lock before the finish goes on.
    EXPECT_EQ(db_.LockWaiters(1), 1);
    EXPECT_EQ(pending.wait_for(milliseconds(0)), std::future_status::timeout);
    // This goes through only because the waiting answer has not locked the slot yet. If an answer
    // took its slot before the attempt, each side would now wait for the other.
    Sql(finish, "UPDATE jawaban_pesertas SET checked = true WHERE id = 'a'");
    Sql(finish, "COMMIT");
    auto r = pending.get();
    ASSERT_TRUE(r.has_value()) << r.error().message;
    // By the time the answer goes on, the attempt has status 3, so nothing is written. The slot
    // keeps its "0", and the Checked set by the finish is not overwritten.
    EXPECT_FALSE(*r);
    auto got = Read("a");
    EXPECT_EQ(got.Jawab, "0");
    EXPECT_FALSE(got.Answered);
    EXPECT_TRUE(got.Checked);
}

// An answer that holds the attempt first is stored before the finish can
// take the attempt and read the slots.
TEST_F(JawabanPesertaRepoTest, AFinishRacingAnAnswerWaitsForIt) {
    REQUIRE_PG(db_);
    Attempt("u1", "p1", "j1", 1);
    Save({Slot("a", "p1", "j1", "s1", 1, 1)});
    auto tx = tx_->Begin(ctx_);
    ASSERT_TRUE(tx.has_value()) << tx.error().message;
    // Passing the transaction in place of ctx_ leaves the write uncommitted and its row locks held
    // until Commit below.
    auto r = repo_->UpdateAnswer(**tx, "a", "p1", "u1", "o1", true, kT0);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_TRUE(*r);
    component::PgConn finish(component::ConnectionInfo(db_.Part()));
    auto finishing = std::async(std::launch::async, [&] {
        Sql(finish, "BEGIN");
        // The finish takes the attempt before it reads the slots. Read the other way round, the
        // slot would still show "0", because the answer is not committed yet.
        Sql(finish, "UPDATE siswa_ujians SET status_ujian = 3 WHERE id = 'u1'");
        auto read = Sql(finish, "SELECT jawab FROM jawaban_pesertas WHERE id = 'a'");
        std::string seen = read[0][0].CStr();
        Sql(finish, "COMMIT");
        return seen;
    });
    EXPECT_EQ(db_.LockWaiters(1), 1) << "the finish waits on the answer's row lock";
    EXPECT_EQ(finishing.wait_for(milliseconds(0)), std::future_status::timeout);
    // Ends the wait: the finish gets the attempt's row only now, so its read of the slot comes
    // after the answer is stored.
    ASSERT_TRUE((*tx)->Commit().has_value());
    EXPECT_EQ(finishing.get(), "o1");
}

// The answers of many participants at once go in one statement and one
// commit, each guarded by its own attempt: the one whose attempt was finished
// meanwhile is refused, the others are stored.
TEST_F(JawabanPesertaRepoTest, ConcurrentAnswersOfManyParticipantsShareOneCommit) {
    REQUIRE_PG(db_);
    constexpr int kN = 8;
    constexpr int kFinished = 3;
    // A separate participant whose answer serves only to occupy the batch while the eight others
    // queue up.
    Attempt("u-gate", "p-gate", "j1", 1);
    std::vector<JawabanPeserta> slots{Slot("gate", "p-gate", "j1", "s1", 1, 0)};
    for (int i = 0; i < kN; ++i) {
        const auto n = std::to_string(i);
        Attempt("u" + n, "p" + n, "j1", i == kFinished ? 3 : 1);
        slots.push_back(Slot("a" + n, "p" + n, "j1", "s1", 1, i + 1));
    }
    Save(slots);
    // Another session holds the first answer's slot, so that its statement
    // waits and the others gather behind it.
    component::PgConn holder(component::ConnectionInfo(db_.Part()));
    Sql(holder, "BEGIN");
    Sql(holder, "SELECT 1 FROM jawaban_pesertas WHERE id = 'gate' FOR UPDATE");
    // Polls about once a millisecond, up to 5000 times, and asks once more in the assert. The
    // ASSERT leaves only the lambda, so the test goes on after a failure.
    auto until = [](auto done) {
        for (int i = 0; i < 5000 && !done(); ++i) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        ASSERT_TRUE(done());
    };
    // Later checks compare against this reading rather than absolute numbers, since earlier tests
    // in the same process may have sent batches already.
    const auto before = component::Batch::All();
    auto first = std::async(std::launch::async, [&] {
        return repo_->UpdateAnswer(ctx_, "gate", "p-gate", "u-gate", "g", true, kT0);
    });
    // The gate's statement must be on its way before the others start. Otherwise some of them
    // could join it, and the count of two statements at the end would not hold.
    until([&] { return component::Batch::All().statements > before.statements; });
    std::vector<std::future<domain::Result<bool>>> rest;
    for (int i = 0; i < kN; ++i) {
        // i is captured by value because the loop moves on while the task runs; a reference would
        // let tasks use another participant's number.
        rest.push_back(std::async(std::launch::async, [&, i] {
            const auto n = std::to_string(i);
            return repo_->UpdateAnswer(ctx_, "a" + n, "p" + n, "u" + n, "o" + n, true,
                                       kT0 + seconds(i));
        }));
    }
    // All eight must be queued before the lock is released, or the late ones would go out in a
    // further statement.
    until([&] { return component::Batch::All().waiting == before.waiting + kN; });
    // Releases the gate's slot, so the first statement finishes and the gathered answers can
    // follow as one.
    Sql(holder, "COMMIT");

    auto r = first.get();
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_TRUE(*r);
    for (int i = 0; i < kN; ++i) {
        SCOPED_TRACE(i);
        auto got = rest[i].get();
        ASSERT_TRUE(got.has_value()) << got.error().message;
        // The refusal of participant 3 stays with that answer alone; it neither fails the shared
        // statement nor shifts the results of the answers after it.
        EXPECT_EQ(*got, i != kFinished);
        const auto slot = Read("a" + std::to_string(i));
        EXPECT_EQ(slot.Jawab, i == kFinished ? "0" : "o" + std::to_string(i));
        EXPECT_EQ(slot.Answered, i != kFinished);
        if (i != kFinished) {
            // Each answer was sent with a time of its own, kT0 plus i seconds, so this shows that
            // values are not mixed up or shared within the batch.
            EXPECT_EQ(slot.UpdatedAt, base::NullTime(kT0 + seconds(i)));
        }
    }
    // One statement for the gate and one for the eight answers together; the reads in between add
    // none.
    EXPECT_EQ(component::Batch::All().statements - before.statements, 2u);
    // Written by one transaction: one commit for all of them.
    EXPECT_EQ(db_.Exec("SELECT count(DISTINCT xmin::text) FROM jawaban_pesertas"
                       " WHERE id LIKE 'a%' AND answered"),
              "1");
}

}  // namespace
