// Exam schedules over real HTTP against the real binary and database: the
// create rules and the stored length, inquiries from a workbook and from the
// roster, duplicates, pause and resume with the shift of the exam clocks,
// the state route taking the same way, and the author rule on changes.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "internal/util/json.hpp"
#include "internal/util/local_day.hpp"
#include "internal/util/timefmt.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

namespace bj = boost::json;
using namespace std::chrono_literals;

using testsupport::BanksoalRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JadwalPesertaRow;
using testsupport::kNotFound;
using testsupport::kPermission;
using testsupport::PesertaRow;
using testsupport::SesiScheduleRow;
using testsupport::Sheet;
using testsupport::SiswaUjianRow;

// The message shared by every 412 reply; what is wrong with which field stands in the data.
constexpr const char* kInvalid =
    "beberapa data yang dikirim tidak valid, pastikan semua field terisi";

// extra is pasted in as raw JSON just before the closing brace, so it must begin with a comma when
// it is not empty. The alias is not escaped and must not contain quotes. Bank b1 has to exist,
// which SetUp takes care of.
std::string CreateBody(const std::string& alias,
                       const std::string& participant = "CP",
                       const std::string& extra = "") {
    return R"({"alias":")" + alias + R"(","participant":")" + participant +
           R"(","banksoal_id":["b1"],"lama":90,"min_test":30,"tanggal":"2024-03-05","waktu":"07:30")" +
           extra + "}";
}

// Offers four logins: the head, an operator and two teachers. Two teachers are needed so that a
// schedule can be handed from one to the other.
class JadwalHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser,
                  {"u-opra", "Operator", "opra@sekolah.id", "OPRA"},
                  testsupport::kEvalUser,
                  {"u-eval2", "Guru Dua", "eval2@sekolah.id", "EVAL"}});
        // Loads the roles first; the insert below then adds to the rights of EVAL. The underscore
        // in the pattern stands for exactly one character, so only menu codes of 0011 plus one
        // more match.
        LoadRoles();
        // Here teachers also keep schedules.
        db_.Exec(
            "INSERT INTO role_menus (role_code, menu_code) SELECT 'EVAL', code FROM menus "
            "WHERE code LIKE '0011_'");
        Insert(db_, BanksoalRow{.id = "b1", .kode_banksoal = "MTK-1"});
        StartServer();
        // token_ is the login used by calls that name no token, so those act as the head.
        token_ = evil_ = Login("evil@sekolah.id");
        opra_ = Login("opra@sekolah.id");
        eval_ = Login("eval@sekolah.id");
        eval2_ = Login("eval2@sekolah.id");
    }

    // A body that is not a JSON object fails the test and comes back as a null value. Callers that
    // go straight to at() would then throw, while Message checks first and returns an empty
    // string.
    static bj::value Json(const HttpReply& r) {
        auto v = util::json::Parse(r.body);
        EXPECT_TRUE(v && v->is_object()) << r.body;
        return v && v->is_object() ? *v : bj::value();
    }
    static std::string Message(const HttpReply& r) {
        auto v = Json(r);
        return v.is_object() ? std::string(v.at("message").as_string()) : "";
    }

    // A schedule made through create; its id read back by alias.
    std::string Create(const std::string& alias,
                       const std::string& token = "",
                       const std::string& participant = "CP",
                       const std::string& extra = "") {
        // The id is looked up by alias, so an alias may be used only once within a test; a second
        // row with the same alias would make the lookup ambiguous.
        auto r = Call("POST", "/api/v1/jadwals", CreateBody(alias, participant, extra), token);
        EXPECT_EQ(r.status, 200) << r.body;
        return db_.Exec("SELECT id FROM jadwals WHERE alias = '" + alias + "'");
    }

    // Participants n1..nk with exam numbers E001...
    void Pesertas(int k) {
        // Every participant is created one second later than the one before, which gives lists
        // sorted by age a definite order: of 37, E037 is the newest.
        std::vector<PesertaRow> rows;
        for (int i = 1; i <= k; ++i) {
            rows.push_back({.id = "n" + std::to_string(i),
                            .no_ujian = fmt::format("E{:03}", i),
                            .nama = "Nama " + std::to_string(i),
                            .created_at = testsupport::UtcFromNow(i * 1s)});
        }
        Insert(db_, rows);
    }

    std::string Upload(const Sheet& rows, const char* sheet = "Sheet1") {
        auto r = testsupport::HttpUpload(srv_->Url("/api/v1/jadwals/inquiry-specific"),
                                         {"Authorization: Bearer " + evil_}, "file", "daftar.xlsx",
                                         testsupport::WorkbookBytes(rows, sheet));
        // Stored before the status is checked, so a test can also look at the reply of a refused
        // upload, for which this function returns an empty key.
        last_ = r;
        if (r.status != 200) {
            return "";
        }
        return std::string(Json(r).at("data").at("inquiry_key").as_string());
    }

    std::string evil_, opra_, eval_, eval2_;
    HttpReply last_;
};

// Sends bodies that must be refused, confirms that none left a row, and then follows one accepted
// schedule through the list and the table.
TEST_F(JadwalHttpTest, CreateRulesAndTheListedLength) {
    REQUIRE_PG(db_);
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string fields;  // the data of a 412, as JSON
    };
    // Each refused body names only the field that is wrong. The missing min_test in the second
    // draws no complaint, and neither do the date "t" and time "w" in the third, so those texts
    // are not reported by this check. A body that cannot be parsed is a plain 400 with code 01
    // instead of 12.
    const std::vector<Case> cases = {
        {"rule XP", CreateBody("X", "XP"), 412, R"({"participant":["participant invalid"]})"},
        {"rule missing",
         R"({"alias":"X","banksoal_id":["b1"],"lama":90,"tanggal":"2024-03-05","waktu":"07:30"})",
         412, R"({"participant":["Field Participant wajib diisi"]})"},
        {"no banks",
         R"({"alias":"X","participant":"CP","banksoal_id":[],"lama":90,"tanggal":"t","waktu":"w"})",
         412, R"({"banksoal_id":["Field BanksoalId diisi minimal 1"]})"},
        {"unreadable", "{", 400, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Call("POST", "/api/v1/jadwals", c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        auto v = Json(r);
        if (c.status == 412) {
            EXPECT_EQ(v.at("code"), "12");
            EXPECT_EQ(v.at("message"), kInvalid);
            EXPECT_EQ(v.at("data"), bj::parse(c.fields));
        } else {
            EXPECT_EQ(v.at("code"), "01");
        }
    }
    // The schedule count must still be zero here, which also makes the single-row queries further
    // down valid.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM jadwals"), "0");

    Create("Ujian MTK", "", "CP",
           R"(,"group_id":[],"mulai_sesi":["07:30","10:00"],"setting":{"token":true})");
    auto r = Call("GET", "/api/v1/jadwals");
    ASSERT_EQ(r.status, 200) << r.body;
    auto list = Json(r).at("data").as_array();
    // Fatal, because list[0] is read next.
    ASSERT_EQ(list.size(), 1u);
    const auto& j = list[0].as_object();
    // The length is sent in minutes and kept in seconds: 90 * 60 = 5400.
    EXPECT_EQ(j.at("lama"), 5400);
    EXPECT_EQ(j.at("status"), 0);
    // The body names no status and no session; a new schedule starts with status 0 and session 1.
    EXPECT_EQ(j.at("sesi"), 1);
    EXPECT_EQ(j.at("banksoal"),
              bj::parse(R"([{"id":"b1","kode_banksoal":"MTK-1","matpel_name":""}])"));
    EXPECT_EQ(j.at("group"), bj::array());
    // Only token was sent. The other switches are filled in as false, so a reader of the list
    // finds all four.
    EXPECT_EQ(
        j.at("setting"),
        bj::parse(R"({"acak_opsi":false,"acak_soal":false,"token":true,"allow_void":false})"));
    EXPECT_EQ(j.at("mulai_sesi"), bj::parse(R"(["07:30","10:00"])"));
    EXPECT_EQ(j.at("author_name"), "Kepala");
    // An empty group list is stored as NULL although the list shows it as an empty array. The
    // query glues the two columns together, giving NULL5400.
    EXPECT_EQ(db_.Exec("SELECT coalesce(group_ids, 'NULL') || lama FROM jadwals"), "NULL5400");
}

// The key from the uploaded workbook is used for three schedules in turn, to show which of them
// take participants from it.
TEST_F(JadwalHttpTest, InquiryFromWorkbookFillsTheNewSchedule) {
    REQUIRE_PG(db_);
    Pesertas(37);
    Sheet rows = {{"No", "No Ujian"}};
    for (int i = 1; i <= 37; ++i) {
        // Eight bytes are enough for the letter, three digits and the closing zero; the result
        // must equal the numbers made by Pesertas.
        char n[8];
        std::snprintf(n, sizeof n, "E%03d", i);
        rows.push_back({std::to_string(i), n});
    }
    rows.push_back({"38", "X-UNKNOWN"});
    rows.push_back({});  // a wholly empty row is skipped
    rows.push_back({"39", "Y-UNKNOWN"});
    rows.push_back({"", "", "catatan"});  // A and B empty under a note: the end
    // Stands after the end mark and must not be read, otherwise the total would be 40.
    rows.push_back({"40", "E001"});
    std::string key = Upload(rows);
    ASSERT_FALSE(key.empty()) << last_.body;
    // 26 characters is the length of a ULID in text form.
    EXPECT_EQ(key.size(), 26u);
    // 37 known numbers plus the two unknown ones. The inquiry counts unknown numbers too, but only
    // the 37 that match a participant end up on the schedule. A total of 38 would mean that
    // reading stopped at the wholly empty row.
    EXPECT_EQ(Json(last_).at("data").at("total_data"), 39);

    std::string sp = Create("Khusus", "", "SP", R"(,"inquiry_key":")" + key + R"(")");
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM jadwals_peserta WHERE jadwal_id = '" + sp + "'"),
              "37");
    // The key stays: a CP schedule ignores it, an unknown key adds nobody.
    std::string cp = Create("Umum", "", "CP", R"(,"inquiry_key":")" + key + R"(")");
    std::string none = Create("Kosong", "", "SP", R"(,"inquiry_key":"01UNKNOWN")");
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM jadwals_peserta WHERE jadwal_id IN ('" + cp + "','" +
                       none + "')"),
              "0");

    auto listed = Call("GET", "/api/v1/jadwals-peserta?jadwal_id=" + sp);
    ASSERT_EQ(listed.status, 200) << listed.body;
    auto data = Json(listed).at("data").as_array();
    // Checks the size before the first entry is read.
    ASSERT_EQ(data.size(), 37u);
    // Newest participant first.
    EXPECT_EQ(data[0].at("peserta").at("no_ujian"), "E037");
    EXPECT_EQ(data[0].at("peserta").at("status"), 0);

    // A sheet under another name is refused.
    EXPECT_TRUE(Upload(rows, "Data").empty());
    // Upload has replaced last_ with the reply to the refused sheet, so this is not the status of
    // the earlier success.
    EXPECT_EQ(last_.status, 500);
}

// Six participants are on the roster and two have attempts. The inquiry must return the other
// four, and its key must carry them into the copies.
TEST_F(JadwalHttpTest, HasNotDoneListsRosteredWithoutAttemptAndDuplicateTakesThem) {
    REQUIRE_PG(db_);
    Pesertas(6);
    std::string src = Create("Ujian IPA");
    // The sessions alternate between 2 and 1, so the inquiry has to gather people from both.
    for (int i = 1; i <= 6; ++i) {
        Insert(db_, SesiScheduleRow{.id = "s" + std::to_string(i),
                                    .jadwal_id = src,
                                    .student_id = "n" + std::to_string(i),
                                    .sesi = 1 + i % 2});
    }
    // n1 enrolled only, n2 finished: both count as done.
    Insert(db_, {SiswaUjianRow{.id = "a1",
                               .peserta_id = "n1",
                               .jadwal_id = src,
                               .banksoal_id = "b1",
                               .status_ujian = 0},
                 SiswaUjianRow{.id = "a2",
                               .peserta_id = "n2",
                               .jadwal_id = src,
                               .banksoal_id = "b1",
                               .status_ujian = 3}});
    auto r = Call("GET", "/api/v1/jadwals/" + src + "/inquiry-hasndone");
    ASSERT_EQ(r.status, 200) << r.body;
    auto data = Json(r).at("data");
    std::vector<std::string> numbers;
    for (const auto& p : data.at("peserta").as_array()) {
        numbers.emplace_back(p.at("no_ujian").as_string());
    }
    // The numbers come in ascending order here, unlike the participant list of a schedule, which
    // puts the newest first.
    EXPECT_EQ(numbers, (std::vector<std::string>{"E003", "E004", "E005", "E006"}));
    std::string key(data.at("inquiry_key").as_string());

    // The moments before and after enclose both calls. Midnight may pass between them, so two
    // dates are worked out below and either one is accepted.
    auto before = std::chrono::system_clock::now();
    // Duplicating twice with one key shows that the key is not used up by the first copy.
    for (int i = 0; i < 2; ++i) {
        auto d = Call("POST", "/api/v1/jadwals/duplicate",
                      R"({"id":")" + src + R"(","inquiry_key":")" + key + R"("})");
        ASSERT_EQ(d.status, 200) << d.body;
    }
    auto after = std::chrono::system_clock::now();
    // Reads every schedule except the source as one text, with a semicolon between the two copies.
    // Their order is undefined, but both must satisfy the same checks.
    auto copies = db_.Exec(
        "SELECT string_agg(alias || '|' || tanggal || '|' || participant || '|' || "
        "status_ujian || '|' || coalesce(group_ids, 'NULL'), ';') FROM jadwals WHERE id <> '" +
        src + "'");
    // The copy is dated by the local day 25 hours ahead. On an ordinary day, 10:00 on the 5th
    // gives the 6th, while 23:30 on the 5th gives the 7th.
    std::string a = util::LocalDate(before + 25h), b = util::LocalDate(after + 25h);
    for (const auto& copy :
         {copies.substr(0, copies.find(';')), copies.substr(copies.find(';') + 1)}) {
        // The positions follow from the alias: a bracket, three characters, a closing bracket and
        // the nine letters of "Ujian IPA" make 14. The separator is at 14, the date fills 15 to 24
        // and the rest starts at 25.
        SCOPED_TRACE(copy);
        ASSERT_GE(copy.size(), 5u);
        EXPECT_EQ(copy[0], '[');
        EXPECT_EQ(copy.substr(4, 10), "]Ujian IPA");
        std::string date = copy.substr(15, 10);
        EXPECT_TRUE(date == a || date == b);
        // The source was created as CP, but a copy becomes SP because its participants come from
        // the inquiry. It starts with status 0 and without groups.
        EXPECT_EQ(copy.substr(25), "|SP|0|NULL");
    }
    // Both copies hold the four, the source none.
    EXPECT_EQ(db_.Exec("SELECT count(*) || '/' || count(DISTINCT jadwal_id) FROM jadwals_peserta"),
              "8/2");

    // An unknown source is reported before the equally unknown key matters.
    auto unknown = Call("POST", "/api/v1/jadwals/duplicate", R"({"id":"nope","inquiry_key":"k"})");
    EXPECT_EQ(unknown.status, 500);
    EXPECT_EQ(Message(unknown), kNotFound);
}

// Adds attempts with clocks that can be set in the past. Moving the stored times replaces waiting,
// so pauses of many minutes are tested at once.
class JadwalClockTest : public JadwalHttpTest {
protected:
    // A running attempt whose clock started `used` before now.
    void Running(const std::string& id,
                 const std::string& peserta,
                 const std::string& jadwal,
                 std::chrono::seconds used,
                 int status = 1) {
        // Start and shadow start begin equal. Resuming moves the shadow, and that is the one the
        // tests measure. The old created_at makes it visible whether an attempt was touched by the
        // resume.
        auto start = util::FormatDateTime(std::chrono::system_clock::now() - used);
        Insert(db_, SiswaUjianRow{.id = id,
                                  .peserta_id = peserta,
                                  .jadwal_id = jadwal,
                                  .banksoal_id = "b1",
                                  .status_ujian = status,
                                  .sisa_waktu = 5400,
                                  .mulai_ujian = start,
                                  .mulai_ujian_shadow = start,
                                  .created_at = "2024-01-01",
                                  .updated_at = "2024-01-01"});
    }

    // Seconds between now and the attempt's shadow start.
    long long UsedNow(const std::string& id) {
        auto text = db_.Exec("SELECT mulai_ujian_shadow FROM siswa_ujians WHERE id = '" + id + "'");
        auto start = util::ParseLocalDateTime(text);
        EXPECT_TRUE(start.has_value()) << text;
        // The expectation above has already failed; -1 lies outside the ranges the tests accept
        // and avoids reading an empty value.
        if (!start) {
            return -1;
        }
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() -
                                                                *start)
            .count();
    }

    // Moves the schedule's pause instant back by the given seconds.
    void PausedEarlier(const std::string& jadwal, int seconds) {
        // A longer pause is imitated by an earlier beginning. If paused_at is NULL it stays NULL,
        // so the schedule has to be paused first.
        db_.Exec("UPDATE jadwals SET paused_at = paused_at - interval '" + std::to_string(seconds) +
                 " seconds' WHERE id = '" + jadwal + "'");
    }
};

// Three attempts in different states share one pause, which shows which of them get the time back.
// The refused calls in between check that each step demands the right state.
TEST_F(JadwalClockTest, PauseThenResumeMovesTheShadowStartByThePause) {
    REQUIRE_PG(db_);
    std::string j = Create("Ujian");
    // Needed because a new schedule has status 0 and only an active one can be paused.
    ASSERT_EQ(Call("POST", "/api/v1/jadwals/" + j + "/status", R"({"status":1})").status, 200);
    // Clocks started 1800 s ago; the pause below began 1200 s ago, so 600 s
    // were used before it.
    Running("run", "p1", j, 1800s);
    Running("enrolled", "p2", j, 1800s, 0);
    Running("done", "p3", j, 1800s, 3);
    // Remembered as text before the pause, to prove later that a finished attempt was left alone.
    auto done_before = db_.Exec("SELECT mulai_ujian_shadow FROM siswa_ujians WHERE id = 'done'");

    // The schedule is active, not paused, so resuming is refused and nothing may change.
    auto resume_active = Call("POST", "/api/v1/jadwals/" + j + "/resume");
    EXPECT_EQ(resume_active.status, 500);
    EXPECT_EQ(Message(resume_active), "jadwal yang diresume wajib berstatus paused");
    ASSERT_EQ(Call("POST", "/api/v1/jadwals/" + j + "/pause").status, 200);
    EXPECT_EQ(Message(Call("POST", "/api/v1/jadwals/" + j + "/pause")),
              "jadwal yang dipause wajib berstatus aktif");
    // Status 8 means paused. The query joins the status and the test for a pause instant into one
    // text.
    EXPECT_EQ(db_.Exec("SELECT status_ujian || (paused_at IS NOT NULL)::text FROM jadwals"),
              "8true");
    // The pause now seems to have begun 1200 s ago. The old date set next must be replaced on
    // resume, which the last check of this test looks for.
    PausedEarlier(j, 1200);
    db_.Exec("UPDATE jadwals SET tanggal = '2024-01-01'");
    ASSERT_EQ(Call("POST", "/api/v1/jadwals/" + j + "/resume").status, 200);

    // The enrolled attempt is shifted like the running one. A clock started 1800 s ago moves
    // forward by the 1200 s of the pause and then reads 600 s used.
    for (const char* id : {"run", "enrolled"}) {
        SCOPED_TRACE(id);
        // The seconds between the fixture and the pause count as used too; a
        // loaded machine makes them several, a missing shift 1200.
        EXPECT_NEAR(UsedNow(id), 600, 30);
        // Resuming also sets created_at to the present moment in UTC. The difference is taken in
        // seconds, and ten of them are allowed for the calls in between.
        EXPECT_EQ(db_.Exec("SELECT (abs(extract(epoch from (created_at - (now() AT TIME ZONE "
                           "'UTC')))) < 10)::text FROM siswa_ujians WHERE id = '" +
                           std::string(id) + "'"),
                  "true");
    }
    // The finished attempt keeps both its shadow start and its old created_at.
    EXPECT_EQ(
        db_.Exec("SELECT mulai_ujian_shadow || created_at FROM siswa_ujians WHERE id = 'done'"),
        done_before + "2024-01-01 00:00:00");
    // After resuming, the status is 1, the pause instant is cleared and the date is today, so the
    // text reads 1, a dash and the date.
    EXPECT_EQ(db_.Exec("SELECT status_ujian || coalesce(paused_at::text, '-') || tanggal FROM "
                       "jadwals"),
              "1-" + util::LocalDate(std::chrono::system_clock::now()));
}

TEST_F(JadwalClockTest, StatusRouteTakesTheWayOfPauseAndResume) {
    REQUIRE_PG(db_);
    std::string j = Create("Ujian");
    // Sets a state through the general route instead of the pause and resume routes.
    auto status = [&](int s) {
        return Call("POST", "/api/v1/jadwals/" + j + "/status",
                    R"({"status":)" + std::to_string(s) + "}");
    };
    // The schedule has to be active first, since only the step from 1 to 8 records a pause
    // instant.
    ASSERT_EQ(status(1).status, 200);
    Running("run", "p1", j, 1200s);
    ASSERT_EQ(status(8).status, 200);
    EXPECT_EQ(db_.Exec("SELECT (paused_at IS NOT NULL)::text FROM jadwals"), "true");
    PausedEarlier(j, 900);
    // Going from 8 back to 1 must shift the clock just as the resume route does: 1200 s since the
    // start less 900 s of pause leaves 300.
    ASSERT_EQ(status(1).status, 200);
    EXPECT_NEAR(UsedNow("run"), 300, 30);  // as above: a missing shift gives 900

    // Reaching 8 from another state leaves no pause instant: resuming then
    // keeps the clocks as they are.
    ASSERT_EQ(status(0).status, 200);
    // This time 8 is reached from 0, which records no instant. Without one there is no length of
    // pause to add.
    ASSERT_EQ(status(8).status, 200);
    EXPECT_EQ(db_.Exec("SELECT (paused_at IS NULL)::text FROM jadwals"), "true");
    auto shadow = db_.Exec("SELECT mulai_ujian_shadow FROM siswa_ujians");
    ASSERT_EQ(Call("POST", "/api/v1/jadwals/" + j + "/resume").status, 200);
    // The shadow is compared as exact text, so even a shift of one second would show. The status
    // still changes to 1.
    EXPECT_EQ(db_.Exec("SELECT mulai_ujian_shadow FROM siswa_ujians"), shadow);
    EXPECT_EQ(db_.Exec("SELECT status_ujian FROM jadwals"), "1");
}

// One of two attempts cannot be updated, and the test expects that neither of them nor the
// schedule has changed afterwards.
TEST_F(JadwalClockTest, AFailedAttemptUpdateUndoesTheWholeResume) {
    REQUIRE_PG(db_);
    std::string j = Create("Ujian");
    ASSERT_EQ(Call("POST", "/api/v1/jadwals/" + j + "/status", R"({"status":1})").status, 200);
    Running("a-ok", "p1", j, 600s);
    Running("z-bad", "p2", j, 600s);
    ASSERT_EQ(Call("POST", "/api/v1/jadwals/" + j + "/pause").status, 200);
    PausedEarlier(j, 1200);
    // The trigger rejects updates of z-bad only, so a-ok can be shifted without trouble and must
    // be rolled back along with the rest.
    db_.Exec(
        "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'disk full'; END "
        "$$ LANGUAGE plpgsql; CREATE TRIGGER refuse BEFORE UPDATE ON siswa_ujians FOR EACH ROW "
        "WHEN (OLD.id = 'z-bad') EXECUTE FUNCTION refuse()");
    // Sorted by id, so the texts before and after compare attempt by attempt.
    auto shadows =
        db_.Exec("SELECT string_agg(mulai_ujian_shadow, ',' ORDER BY id) FROM siswa_ujians");
    auto r = Call("POST", "/api/v1/jadwals/" + j + "/resume");
    EXPECT_EQ(r.status, 500) << r.body;
    // The schedule stays paused and keeps its pause instant, so a later resume can still work out
    // the full pause.
    EXPECT_EQ(db_.Exec("SELECT status_ujian || (paused_at IS NOT NULL)::text FROM jadwals"),
              "8true");
    EXPECT_EQ(db_.Exec("SELECT string_agg(mulai_ujian_shadow, ',' ORDER BY id) FROM siswa_ujians"),
              shadows);
}

// Runs the same changes against another author's schedule, where each is refused, and then against
// the teacher's own, where they go through.
TEST_F(JadwalHttpTest, TeacherChangesOnlyOwnSchedules) {
    REQUIRE_PG(db_);
    Pesertas(2);
    // The token decides the author: this schedule belongs to the teacher, the next one to the
    // head.
    std::string mine = Create("Punya Guru", eval_, "SP");
    std::string other = Create("Punya Kepala", evil_, "SP");
    Insert(db_, {JadwalPesertaRow{.id = "r-mine", .jadwal_id = mine, .peserta_id = "n1"},
                 JadwalPesertaRow{.id = "r-other", .jadwal_id = other, .peserta_id = "n1"}});
    struct Case {
        const char* name;
        std::string method, path, body;
    };
    // Builds the eight changes for a given schedule. Their order matters on the teacher's own:
    // transfer gives the schedule away and delete removes it, so these two come last.
    auto on = [](const std::string& id) {
        return std::vector<Case>{
            {"update", "PUT", "/api/v1/jadwals/" + id, CreateBody("Baru")},
            {"status", "POST", "/api/v1/jadwals/" + id + "/status", R"({"status":1})"},
            {"sesi", "POST", "/api/v1/jadwals/" + id + "/sesi", R"({"sesi":2})"},
            {"pause", "POST", "/api/v1/jadwals/" + id + "/pause", ""},
            {"resume", "POST", "/api/v1/jadwals/" + id + "/resume", ""},
            {"list add", "POST", "/api/v1/jadwals-peserta",
             R"({"jadwal_id":")" + id + R"(","no_ujian":["E002"]})"},
            {"transfer", "POST", "/api/v1/jadwals-transfer",
             R"({"id":")" + id + R"(","target":"u-eval2"})"},
            {"delete", "DELETE", "/api/v1/jadwals/" + id, ""},
        };
    };
    // Collects the fields the changes would alter and the number of listed participants, so one
    // comparison shows whether a refused call left a trace.
    auto snapshot = [&](const std::string& id) {
        return db_.Exec(
                   "SELECT alias || status_ujian || sesi || created_by FROM jadwals WHERE id = '" +
                   id + "'") +
               db_.Exec("SELECT count(*) FROM jadwals_peserta WHERE jadwal_id = '" + id + "'");
    };
    const std::string before = snapshot(other);
    // The schedule has status 0, so pause and resume would fail on the state as well. Expecting
    // the permission message shows that the author is checked first.
    for (const auto& c : on(other)) {
        SCOPED_TRACE(c.name);
        auto r = Call(c.method, c.path, c.body, eval_);
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_EQ(Message(r), kPermission);
    }
    auto del_other = Call("POST", "/api/v1/jadwals-peserta-delete", R"({"id":["r-other"]})", eval_);
    EXPECT_EQ(Message(del_other), kPermission);
    // One foreign entry is enough to refuse the whole request. r-mine must survive it, and the
    // allowed delete further down then removes it.
    auto del_both =
        Call("POST", "/api/v1/jadwals-peserta-delete", R"({"id":["r-mine","r-other"]})", eval_);
    EXPECT_EQ(Message(del_both), kPermission);
    EXPECT_EQ(snapshot(other), before);
    EXPECT_EQ(Call("POST", "/api/v1/jadwals-peserta-delete", R"({"id":["r-mine"]})", eval_).status,
              200);
    EXPECT_EQ(db_.Exec("SELECT string_agg(id, ',') FROM jadwals_peserta"), "r-other");

    // The teacher lists only their own; the operator changes anyone's.
    auto listed = Json(Call("GET", "/api/v1/jadwals-select", "", eval_)).at("data").as_array();
    // Two schedules exist, so a single entry proves that the list is limited to the teacher's own.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(std::string(listed[0].at("id").as_string()), mine);
    EXPECT_EQ(Call("POST", "/api/v1/jadwals/" + other + "/sesi", R"({"sesi":3})", opra_).status,
              200);
    // An operator is not the author: transfer keeps its own rule.
    EXPECT_EQ(Message(Call("POST", "/api/v1/jadwals-transfer",
                           R"({"id":")" + other + R"(","target":"u-eval"})", opra_)),
              kPermission);

    // On their own schedule every change goes through.
    for (const auto& c : on(mine)) {
        SCOPED_TRACE(c.name);
        // The name is a plain C string; wrapping the literal in std::string compares the
        // characters and not the addresses.
        if (c.name == std::string("pause")) {
            continue;  // the state route above already paused it
        }
        // The transfer step before has made the second teacher the author, so the delete has to be
        // sent with that token.
        auto r = Call(c.method, c.path, c.body, c.name == std::string("delete") ? eval2_ : eval_);
        EXPECT_EQ(r.status, 200) << r.body;
        if (c.name == std::string("status")) {
            // The status step has made the schedule active. It is paused here so that the resume
            // step later in the list finds it in the state it needs.
            ASSERT_EQ(Call("POST", "/api/v1/jadwals/" + mine + "/pause", "", eval_).status, 200);
        }
    }
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM jadwals WHERE id = '" + mine + "'"), "0");
    // The head may change anyone's schedule, so an unknown id leads to the not-found message and
    // not to the permission one.
    EXPECT_EQ(Message(Call("DELETE", "/api/v1/jadwals/nope")), kNotFound);
}

}  // namespace
