// The paper read, the answer writes and the finish of an attempt over real
// HTTP against the real binary and database.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "internal/util/timefmt.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

using testsupport::BanksoalRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JadwalRow;
using testsupport::JawabanPesertaRow;
using testsupport::JawabanSoalRow;
using testsupport::JsonOf;
using testsupport::PesertaRow;
using testsupport::SiswaUjianRow;
using testsupport::SoalRow;

// The participant all rows hang on: the login row, the attempt and every answer slot carry this
// id, so a slot made with another one would not belong to the attempt.
constexpr const char* kPid = "3f2b8c1e-5d4a-4e9b-8c7d-1a2b3c4d5e6f";
// The reply when there is no running attempt. The paper read and the answer write share this text
// but not their status or code.
constexpr const char* kNotFound = "ujian tidak ditemukan, silakan kembali ke halaman sebelumnya";
// The reply to an answer that comes after the grace, or when the stored start cannot be read as a
// time.
constexpr const char* kInvalid = "ujian tidak valid, atau ujian telah selesai dilaksanakan";
// The reply to an answer whose form does not fit the type of its question. The tests compare the
// whole text, so a change of wording in the server shows up here.
constexpr const char* kFraud = "jawaban tidak valid, you're detected as fraud";
// The length of the exam in seconds, used for the schedule and for the attempt's initial remaining
// time. The time left is this less the seconds since the start: 10 seconds in, 590.
constexpr int kLama = 600;

// "YYYY-MM-DD HH:MM:SS" in the server's local time, the given seconds ago.
std::string Ago(double seconds) {
    // The fraction is kept in a double duration and then cast to the clock's own tick, so the
    // result is an ordinary system_clock time. The text form has whole seconds only, which is why
    // the tests check ranges and not exact values.
    return util::FormatDateTime(std::chrono::system_clock::now() -
                                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                    std::chrono::duration<double>(seconds)));
}

// Every case runs with the exam cache off and on: the cache changes where a
// read takes the bank from, never what a participant sees or what is stored.
class AnswerSheetHttpTest : public testsupport::BasicHttpTest<::testing::TestWithParam<bool>> {
protected:
    // The order counts: all rows are in place before the server starts, as it reads some of them
    // only then, and the device is registered before the login that names it. What is left behind
    // is a running attempt and its token in auth_.
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // database.
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        Insert(db_, PesertaRow{.id = kPid, .no_ujian = "U-001", .nama = "Ani", .password = "pw-1"});
        // Two multiple-choice questions worth 50 each, and a many-to-many
        // matching question kept off the generated sheet (its cap is 0).
        Insert(db_, BanksoalRow{.id = "b1",
                                .kode_banksoal = "B-1",
                                .matpel_id = "m1",
                                .author = "u",
                                .persen = R"({"pilihan_ganda":100})",
                                .code01_max = 2,
                                .created_at = "2024-01-01 08:00:00"});
        // The first two leave the type at the row's default and are the multiple-choice ones; q10
        // names type 10. Sequence and creation time rise together, so either gives the same order.
        Insert(db_, {SoalRow{.id = "q1",
                             .banksoal_id = "b1",
                             .pertanyaan = "<p>2+2?</p>",
                             .sequence = 1,
                             .created_at = "2024-01-01 08:00:01"},
                     SoalRow{.id = "q2",
                             .banksoal_id = "b1",
                             .pertanyaan = "<p>3+3?</p>",
                             .sequence = 2,
                             .created_at = "2024-01-01 08:00:02"},
                     SoalRow{.id = "q10",
                             .banksoal_id = "b1",
                             .tipe_soal = 10,
                             .pertanyaan = "<p>Pasangkan</p>",
                             .sequence = 3,
                             .created_at = "2024-01-01 08:00:03"}});
        // The right option is the first one for both questions, so "q1-a" and "q2-a" are right
        // answers throughout, until the staff edit test moves the key. q10 gets no options.
        Insert(db_, {Option("q1-a", "q1", "<p>4</p>", true, "A", "2024-01-01 08:00:04"),
                     Option("q1-b", "q1", "<p>5</p>", false, "B", "2024-01-01 08:00:05"),
                     Option("q2-a", "q2", "<p>6</p>", true, "A", "2024-01-01 08:00:06"),
                     Option("q2-b", "q2", "<p>7</p>", false, "B", "2024-01-01 08:00:07")});
        // The bank is given as a JSON list in text, not as a bare id, and the setting is JSON too;
        // allow_void is looked for again in the paper's detail.
        Insert(db_, JadwalRow{.id = "j-1",
                              .banksoal_id = R"(["b1"])",
                              .lama = kLama,
                              .setting = R"({"allow_void":true})"});
        // Gives tests that never touch the clock an attempt with almost all its time left. The
        // others call StartAttempt again with the age they need.
        StartAttempt(10.7);

        // The bank's author, who may mend its questions; role menus are read
        // at start.
        AddStaff({{"u", "Guru", "guru@sekolah.id", "EVIL"}});
        LoadRoles();
        auto env = testsupport::DbEnv(db_.Part());
        // The suite's parameter reaches the server only through this variable, so it has to be set
        // before StartServer.
        env["SERVER_CACHE_IN_EXAM_ENABLE"] = GetParam() ? "true" : "false";
        StartServer(env);
        ASSERT_EQ(Post("/api/v1/zux-browser/devices", R"({"device_id":"web-1"})").status, 200);
        // The number and password are those of the participant row above, and the device id is the
        // one just registered.
        auto r = Post("/api/v1/token-peserta/generate",
                      R"({"no_ujian":"U-001","password":"pw-1","device_id":"web-1"})");
        ASSERT_EQ(r.status, 200) << r.body;
        auth_ = {"Authorization: Bearer " +
                 std::string(JsonOf(r).at("data").at("token").as_string())};
    }

    // The attempt running, its effective start the given seconds back.
    void StartAttempt(double seconds_ago) {
        // Removing the old attempt first lets a test call this again and again to move the clock,
        // also after the attempt was finished. Answer slots are left alone: they are tied to
        // participant and schedule, not to the attempt's id, so the new row takes them over.
        db_.Exec("DELETE FROM siswa_ujians");
        // The remaining time is written as the full 600 however old the start is. A smaller number
        // found later was therefore put there by the server.
        Insert(db_, SiswaUjianRow{.id = "su-1",
                                  .peserta_id = kPid,
                                  .jadwal_id = "j-1",
                                  .banksoal_id = "b1",
                                  .sisa_waktu = kLama,
                                  .mulai_ujian = Ago(seconds_ago),
                                  .mulai_ujian_shadow = Ago(seconds_ago),
                                  .created_at = "now",
                                  .updated_at = "now"});
    }

    // Slots written directly, for the tests that do not build the sheet.
    void SeedSlots() {
        // Includes a slot for q10, which a generated sheet would leave out, so that type 10 can be
        // answered and scored. Its empty answer is "[]", while the multiple-choice slots start as
        // an empty string.
        Insert(db_, {Slot("s1", "q1", "", "2024-01-01 09:00:00"),
                     Slot("s2", "q2", "", "2024-01-01 09:00:01"),
                     Slot("s10", "q10", "[]", "2024-01-01 09:00:02")});
    }

    // An unanswered slot of the attempt.
    static JawabanPesertaRow Slot(const std::string& id,
                                  const std::string& soal,
                                  const std::string& jawab,
                                  const std::string& created_at) {
        // Answered, checked, correct and point stay at the row's defaults; a test that needs other
        // values sets them on the returned row.
        return {.id = id,
                .banksoal_id = "b1",
                .soal_id = soal,
                .peserta_id = kPid,
                .jadwal_id = "j-1",
                .jawab = jawab,
                .created_at = created_at};
    }

    static JawabanSoalRow Option(const std::string& id,
                                 const std::string& soal,
                                 const std::string& text,
                                 bool correct,
                                 const std::string& label,
                                 const std::string& created_at) {
        return {.id = id,
                .soal_id = soal,
                .text_jawaban = text,
                .correct = correct,
                .label_mark = label,
                .created_at = created_at};
    }

    HttpReply Post(const std::string& path,
                   const std::string& body,
                   std::vector<std::string> headers = {}) {
        // headers is a copy, so adding to it does not make auth_ grow with every request.
        headers.push_back("Content-Type: application/json");
        return Http("POST", srv_->Url(path), headers, body);
    }
    // The paper read is more than a read: the first one builds the sheet, each one stores the time
    // left, and one past the end finishes and scores the attempt.
    HttpReply Delta() { return Http("GET", srv_->Url("/api/v1/ujian-peserta/delta"), auth_); }
    // The first argument is the id of the answer slot, not of the question. Building the body as a
    // JSON object escapes the quotes inside matching answers such as [["a","b"]].
    HttpReply Submit(const std::string& slot, const std::string& jawab) {
        boost::json::object o{{"id", slot}, {"jawab", jawab}};
        return Post("/api/v1/ujian-peserta/submit", boost::json::serialize(o), auth_);
    }
    static std::string Message(const HttpReply& r) {
        return std::string(JsonOf(r).at("message").as_string());
    }

    // The participant's header, filled once at the end of SetUp. Staff requests bring their own
    // list.
    std::vector<std::string> auth_;
};

TEST_P(AnswerSheetHttpTest, DeltaBuildsTheSheetOnceAndCountsDown) {
    // Starts the clock again, as the server start and the login in SetUp may have used up seconds.
    StartAttempt(10.7);
    auto first = Delta();
    ASSERT_EQ(first.status, 200) << first.body;
    auto d = JsonOf(first).at("data");
    EXPECT_EQ(d.at("finished"), false);
    // A loaded machine may take a few seconds between fixture and read.
    const auto left1 = d.at("detail").at("sisa_waktu").to_number<long long>();
    // With 10.7 seconds gone at most 590 are left; the lower bound of 585 allows for a machine
    // some seconds slow.
    EXPECT_LE(left1, kLama - 10);
    EXPECT_GE(left1, kLama - 15);
    EXPECT_EQ(d.at("detail").at("allow_void"), true);
    EXPECT_EQ(d.at("detail").at("total_part"), 1);
    // Two answers though the bank has three questions: the matching one stays off the sheet.
    ASSERT_EQ(d.at("answers").as_array().size(), 2u);
    EXPECT_TRUE(d.at("supports").is_array());
    // No slots were seeded in this test, so these two rows were made by the read itself.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM jawaban_pesertas"), "2");
    // The figure sent to the participant and the stored one have to be the same.
    EXPECT_EQ(db_.Exec("SELECT sisa_waktu FROM siswa_ujians"), std::to_string(left1));
    // All ids joined in a fixed order make one string; finding the same string after the second
    // read proves that no slot was replaced or added.
    const std::string ids =
        db_.Exec("SELECT string_agg(id, ',' ORDER BY id) FROM jawaban_pesertas");

    // Later reads keep the sheet and run the clock on.
    StartAttempt(30.2);
    auto second = Delta();
    ASSERT_EQ(second.status, 200) << second.body;
    const auto left2 =
        JsonOf(second).at("data").at("detail").at("sisa_waktu").to_number<long long>();
    // The same reckoning as before with 30.2 seconds gone: between 565 and 570.
    EXPECT_LE(left2, kLama - 30);
    EXPECT_GE(left2, kLama - 35);
    EXPECT_EQ(db_.Exec("SELECT string_agg(id, ',' ORDER BY id) FROM jawaban_pesertas"), ids);
    EXPECT_EQ(db_.Exec("SELECT sisa_waktu FROM siswa_ujians"), std::to_string(left2));
    // The paper never tells the key.
    EXPECT_EQ(second.body.find("\"correct\""), std::string::npos);
}

TEST_P(AnswerSheetHttpTest, AfterTheTimeTheAttemptIsFinishedAndScoredOnce) {
    SeedSlots();
    // Sent while SetUp's attempt still has most of its time, so one right answer is in store
    // before the clock is moved past the end.
    ASSERT_EQ(Submit("s1", "q1-a").status, 200);
    // Only 0.4 seconds over is enough, because the paper read gives no grace; an answer write
    // does.
    StartAttempt(kLama + 0.4);
    auto r = Delta();
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(JsonOf(r).at("data").at("finished"), true);
    EXPECT_EQ(db_.Exec("SELECT status_ujian || ' ' || sisa_waktu FROM siswa_ujians"), "3 0");
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM hasil_ujians"), "1");
    // One right answer of two is 50 points. s2 was left empty and is counted both as wrong and as
    // void, which is how two questions give three ones here.
    EXPECT_EQ(db_.Exec("SELECT check_point || ' ' || code01_correct || ' ' || code01_wrong || ' ' "
                       "|| code01_void FROM hasil_ujians"),
              "50 1 1 1");
    // The type-10 slot is scored too; nothing stays unchecked.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM jawaban_pesertas WHERE NOT checked"), "0");

    // No running attempt any more: the paper read says so with its own code.
    auto gone = Delta();
    EXPECT_EQ(gone.status, 400);
    EXPECT_EQ(JsonOf(gone).at("code"), "17");
    EXPECT_EQ(Message(gone), kNotFound);
    // The same situation seen by the answer write: the text is the same, but it comes with status
    // 500 and code "01" where the read gave 400 and "17".
    auto late = Submit("s2", "q2-a");
    EXPECT_EQ(late.status, 500);
    EXPECT_EQ(JsonOf(late).at("code"), "01");
    EXPECT_EQ(Message(late), kNotFound);
    // The refusal has to leave the slot as it was, not just report an error.
    EXPECT_EQ(db_.Exec("SELECT jawab FROM jawaban_pesertas WHERE id = 's2'"), "");
}

TEST_P(AnswerSheetHttpTest, AnAnswerAfterTheGraceFinishesTheAttemptNobodyPolled) {
    SeedSlots();
    struct Case {
        const char* name;
        double ago;
        int status;
        const char* message;
        const char* jawab;
        // The number of result rows expected afterwards, as text because Exec gives text back.
        const char* result;
        const char* start = nullptr;  // a start time written instead
    };
    // The first two rows stand on either side of the grace: 620 seconds after the start the answer
    // is stored and nothing is finished, at 631 it is refused and the write itself produces the
    // result. In the last two the attempt is fresh, yet a start that cannot be understood is
    // treated like time that has run out.
    const std::vector<Case> cases = {
        {"in the grace", kLama + 20, 200, "success", "q1-a", "0"},
        {"after the grace", kLama + 31, 500, kInvalid, "", "1"},
        {"a start that reads as no date", 0, 500, kInvalid, "", "1", "2024-02-30 10:00:00"},
        {"a start not in the server's form", 0, 500, kInvalid, "", "1", "kemarin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Result, slots and attempt are all reset for each case, so a count of "1" was produced by
        // this case and not left over from the last.
        db_.Exec("DELETE FROM hasil_ujians");
        db_.Exec("UPDATE jawaban_pesertas SET jawab = '', checked = false");
        StartAttempt(c.ago);
        if (c.start) {
            // Only the shadow column is spoiled and mulai_ujian stays a good time, so a refusal
            // shows that the shadow start is the one the server goes by.
            db_.Exec("UPDATE siswa_ujians SET mulai_ujian_shadow = '" + std::string(c.start) + "'");
        }
        auto r = Submit("s1", "q1-a");
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(Message(r), c.message);
        EXPECT_EQ(db_.Exec("SELECT jawab FROM jawaban_pesertas WHERE id = 's1'"), c.jawab);
        EXPECT_EQ(db_.Exec("SELECT count(*) FROM hasil_ujians"), c.result);
    }
    EXPECT_EQ(db_.Exec("SELECT status_ujian FROM siswa_ujians"), "3");
}

TEST_P(AnswerSheetHttpTest, SubmitChecksTheAnswerForm) {
    SeedSlots();
    struct Case {
        const char* name;
        const char* slot;
        const char* jawab;
        int status;
        const char* stored;  // jawab || answered afterwards
    };
    // The cases share one sheet with no reset, so their order matters: both refused forms come
    // before the good pairs and must still find the seeded "[]". A type 1 answer of "0" is
    // accepted and stored, but does not count as answered.
    const std::vector<Case> cases = {
        {"pairs of two", "s10", R"([["a","b"],["c"]])", 500, "[] false"},
        {"empty list", "s10", "[]", 500, "[] false"},
        {"good pairs", "s10", R"([["a","b"],["c","d"]])", 200, R"([["a","b"],["c","d"]] true)"},
        {"type 1 zero clears answered", "s1", "0", 200, "0 false"},
        {"type 1 option", "s2", "q2-a", 200, "q2-a true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Submit(c.slot, c.jawab);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 500) {
            EXPECT_EQ(Message(r), kFraud);
        }
        // Joining a boolean to text in PostgreSQL spells it out, hence "true" and "false" in the
        // expected values.
        EXPECT_EQ(db_.Exec("SELECT jawab || ' ' || answered FROM jawaban_pesertas WHERE id = '" +
                           std::string(c.slot) + "'"),
                  c.stored);
    }
    // Marking doubt changes the flag alone; the "0" is the answer that the table above left in s1.
    auto doubt = Post("/api/v1/ujian-peserta/ragu", R"({"id":"s1","ragu":true})", auth_);
    EXPECT_EQ(doubt.status, 200) << doubt.body;
    EXPECT_EQ(db_.Exec("SELECT ragu_ragu || ' ' || jawab FROM jawaban_pesertas WHERE id = 's1'"),
              "true 0");
    // A body that is not JSON is a bad request with 400, unlike a readable body with a badly
    // formed answer, which gives 500.
    EXPECT_EQ(Post("/api/v1/ujian-peserta/submit", "{oops", auth_).status, 400);
}

// Each round the time is just over: the paper read finishes the attempt while
// an answer (in its grace) or a late answer (which finishes it too) is on its
// way. Always one result, and an answer is either scored or refused.
TEST_P(AnswerSheetHttpTest, RacesWithTheFinishEndInOneResult) {
    SeedSlots();
    struct Race {
        const char* name;
        double ago;
    };
    // At 605 seconds the read finishes the attempt while an answer would still be accepted; at 640
    // both requests try to finish it.
    for (const Race race : {Race{"submit in the grace", kLama + 5.0},
                            Race{"late submit also finishing", kLama + 40.0}}) {
        SCOPED_TRACE(race.name);
        // Which request wins is up to timing, so many rounds are run to meet both orders. Each
        // begins from the same state: no result, blank slots, a new attempt.
        for (int round = 0; round < 200; ++round) {
            SCOPED_TRACE(round);
            db_.Exec("DELETE FROM hasil_ujians");
            db_.Exec(
                "UPDATE jawaban_pesertas SET jawab = '', answered = false, checked = false, "
                "iscorrect = false, point = 0");
            StartAttempt(race.ago);
            // The answer goes out on a thread of its own while this one reads the paper, so the
            // two really overlap.
            auto submit = std::async(std::launch::async, [&] { return Submit("s1", "q1-a"); });
            auto delta = Delta();
            // Waits for the answer to be settled before the database is looked at; the checks
            // below would otherwise race with the write.
            auto sub = submit.get();
            // A late answer that finished first leaves the read no running attempt.
            if (delta.status == 200) {
                ASSERT_EQ(JsonOf(delta).at("data").at("finished"), true);
            } else {
                ASSERT_EQ(delta.status, 400) << delta.body;
                ASSERT_EQ(JsonOf(delta).at("code"), "17");
            }
            ASSERT_EQ(db_.Exec("SELECT status_ujian FROM siswa_ujians"), "3");
            ASSERT_EQ(db_.Exec("SELECT count(*) FROM hasil_ujians"), "1");
            const std::string slot = db_.Exec(
                "SELECT jawab || ' ' || checked || ' ' || iscorrect FROM "
                "jawaban_pesertas WHERE id = 's1'");
            const std::string point = db_.Exec("SELECT check_point FROM hasil_ujians");
            // An accepted answer must be in the score: stored, checked, right, 50 points. Accepted
            // but left out of the result is the state this test is there to rule out.
            if (sub.status == 200) {
                ASSERT_EQ(slot, "q1-a true true");
                ASSERT_EQ(point, "50");
            } else {
                ASSERT_EQ(sub.status, 500) << sub.body;
                // Either text is allowed: the attempt may still have been running when the answer
                // came, or the read may already have finished it.
                ASSERT_TRUE(Message(sub) == kInvalid || Message(sub) == kNotFound) << sub.body;
                // Begins with a space because the answer is empty. The slot still counts as
                // checked, since the finish scores blank slots as well.
                ASSERT_EQ(slot, " true false");
                ASSERT_EQ(point, "0");
            }
        }
    }
}

// A teacher mends a question while the exam runs: the next read shows it,
// the next finish scores by the mended key.
TEST_P(AnswerSheetHttpTest, AStaffEditIsSeenByTheNextRead) {
    auto login =
        Post("/api/v1/token/generate", R"({"email":"guru@sekolah.id","password":"rahasia123"})");
    ASSERT_EQ(login.status, 200) << login.body;
    const std::vector<std::string> staff = {
        "Authorization: Bearer " + std::string(JsonOf(login).at("data").at("token").as_string())};

    auto question = [&](const HttpReply& r) {
        // Kept in a named value on purpose: looping straight over a part of a temporary would
        // leave the loop reading freed memory. The lambda gives "none" when q1 is not on the
        // sheet, so the searches below fail with a clear message.
        const boost::json::value body = JsonOf(r);
        for (const auto& a : body.at("data").at("answers").as_array()) {
            if (a.at("question").at("id") == "q1") {
                return boost::json::serialize(a.at("question"));
            }
        }
        return std::string("none");
    };
    // Builds the sheet and, with the cache on, lets the bank be read through it before the edit,
    // so that a stale copy would show in the next read.
    auto first = Delta();
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_NE(question(first).find("2+2?"), std::string::npos) << first.body;

    // The edit starts from the form the server itself gives out and changes only a few fields, so
    // everything else goes back as it came.
    auto reverse = Http("GET", srv_->Url("/api/v1/soals/q1/reverse"), staff);
    ASSERT_EQ(reverse.status, 200) << reverse.body;
    boost::json::value edit = JsonOf(reverse).at("data");
    edit.at("tipe_soal_1").at("question") = "<p>2+2 = ?</p>";
    // The key moves to the second option, whose text changes too.
    for (auto& o : edit.at("tipe_soal_1").at("options").as_array()) {
        const bool second = o.at("id") == "q1-b";
        // Written for every option, not just the new one, so the old key is cleared and exactly
        // one right option is left.
        o.at("is_correct") = second;
        if (second) {
            o.at("literal") = "<p>empat</p>";
        }
    }
    auto put = Http("PUT", srv_->Url("/api/v1/soals/q1"),
                    {staff[0], "Content-Type: application/json"}, boost::json::serialize(edit));
    ASSERT_EQ(put.status, 200) << put.body;

    auto next = Delta();
    ASSERT_EQ(next.status, 200) << next.body;
    EXPECT_NE(question(next).find("2+2 = ?"), std::string::npos) << question(next);
    EXPECT_NE(question(next).find("empat"), std::string::npos) << question(next);

    // Answering the mended key and running out of time scores it right.
    std::string slot = db_.Exec("SELECT id FROM jawaban_pesertas WHERE soal_id = 'q1'");
    // The first read made this slot, so its id had to be looked up. q1-b was the wrong option
    // until the edit.
    ASSERT_EQ(Submit(slot, "q1-b").status, 200);
    // Moves only the start of the existing attempt, to 601 seconds ago, so the next read is past
    // the end.
    db_.Exec("UPDATE siswa_ujians SET mulai_ujian_shadow = '" + Ago(kLama + 1.0) + "'");
    auto done = Delta();
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(JsonOf(done).at("data").at("finished"), true);
    EXPECT_EQ(db_.Exec("SELECT iscorrect || ' ' || checked FROM jawaban_pesertas WHERE soal_id = "
                       "'q1'"),
              "true true");
}

// A question of a type the scorer does not know scores nothing at the
// finish, and is marked scored like every type staff do not correct.
TEST_P(AnswerSheetHttpTest, AnUnknownTypeIsScoredZeroAtTheFinish) {
    SeedSlots();
    Insert(db_, SoalRow{.id = "q0",
                        .banksoal_id = "b1",
                        .tipe_soal = 0,
                        .pertanyaan = "<p>?</p>",
                        .sequence = 4,
                        .created_at = "2024-01-01 08:00:09"});
    // The slot begins as if it had been right and worth 3 points. Finding zero and false
    // afterwards proves that the finish wrote them, which a blank slot could not show.
    auto scored = Slot("s0", "q0", "x", "2024-01-01 09:00:03");
    scored.iscorrect = scored.answered = true;
    scored.point = 3;
    Insert(db_, scored);
    StartAttempt(kLama + 1.0);
    auto done = Delta();
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(JsonOf(done).at("data").at("finished"), true);
    EXPECT_EQ(db_.Exec("SELECT point || ' ' || iscorrect || ' ' || checked FROM "
                       "jawaban_pesertas WHERE id = 's0'"),
              "0 false true");
    // The other slots are blank, so any points in the total could only have come from the unknown
    // type.
    EXPECT_EQ(db_.Exec("SELECT check_point_auto FROM hasil_ujians"), "0");
}

// Bool() gives false and then true; the last argument turns them into readable test names that end
// in /Off and /On.
INSTANTIATE_TEST_SUITE_P(ExamCache, AnswerSheetHttpTest, ::testing::Bool(), [](const auto& p) {
    return p.param ? "On" : "Off";
});

}  // namespace
