// Exam tokens, session rosters, exam events and student cards over real HTTP
// against the real binary and database, with workbooks made here.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;

using testsupport::AgamaRow;
using testsupport::BanksoalRow;
using testsupport::EventRow;
using testsupport::GroupMemberRow;
using testsupport::GroupRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JadwalPesertaRow;
using testsupport::JadwalRow;
using testsupport::JsonOf;
using testsupport::JurusanRow;
using testsupport::kNotFound;
using testsupport::kPermission;
using testsupport::MatpelRow;
using testsupport::PesertaRow;
using testsupport::SesiScheduleRow;
using testsupport::SettingRow;
using testsupport::Sheet;
using testsupport::SiswaUjianRow;

// The reply for a workbook with an incomplete row, compared in full by the roster import test.
constexpr const char* kBadTemplate =
    "Format excel tidak sesuai dengan yang diminta, pastikan jumlah kolom sesuai dan memiliki "
    "format yang benar di tiap tiap column";

// Prepares users, religions, majors and the token lifetime, but leaves the server to Start so that
// each test can add its own rows first. The Add helpers and the row makers share one naming scheme
// for ids, Call and UploadRoster send the requests, and Roster turns the stored result into one
// comparable string.
class ExamSessionHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        // The process id and the test name keep tests that run side by side out of each other's
        // folder, which matters because one test checks that the folder is empty.
        uploads_ = fs::temp_directory_path() /
                   ("exam-session-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left. A path that does not
        // exist is no error here.
        fs::remove_all(uploads_);
        fs::create_directories(uploads_);
        AddStaff({testsupport::kEvilUser, {"u-guru", "Guru", "guru@sekolah.id", "EVAL"}});
        // The cross join gives both roles every menu. A refusal for the teacher in these tests
        // therefore comes from who owns the schedule and not from a missing menu.
        db_.Exec(
            "INSERT INTO role_menus (role_code, menu_code) SELECT r, code FROM menus, "
            "(VALUES ('EVIL'), ('EVAL')) AS roles(r)");
        Insert(db_, {AgamaRow{.id = "ag-1", .kode = "ISL", .nama = "Islam"},
                     AgamaRow{.id = "ag-2", .kode = "KRS", .nama = "Kristen"}});
        Insert(db_, {JurusanRow{.id = "ju-1", .kode = "IPA", .nama = "Alam"},
                     JurusanRow{.id = "ju-2", .kode = "IPS", .nama = "Sosial"}});
        // The lifetime in seconds: the token test expects each expiry to be exactly 900 seconds
        // after creation.
        Insert(db_, SettingRow{.code = "TOKEN_EXPIRED", .value = "900"});
    }

    void TearDown() override { fs::remove_all(uploads_); }

    // The server in the zone the token list must show, its uploads in a
    // folder of this test.
    void Start() {
        // Both variables must be set before StartServer so that the server process inherits them.
        // The objects are named, so they last until the end of this function.
        testsupport::ScopedEnv tz("TZ", "Asia/Jakarta");
        testsupport::ScopedEnv tmp("TMPDIR", uploads_.string());
        StartServer();
        // Calls that name no token speak for this user, who may change any schedule; tests pass
        // guru_ to act as the teacher.
        token_ = evil_ = Login("evil@sekolah.id");
        guru_ = Login("guru@sekolah.id");
    }

    HttpReply UploadRoster(const std::string& jadwal_id,
                           const Sheet& rows,
                           const std::string& token = "") {
        // Sends the rows as a workbook in the field "master", with the schedule id as a form field
        // beside it. An empty token stands for the evil user.
        return testsupport::HttpUpload(srv_->Url("/api/v1/sesi-schedules/upload-master"),
                                       {"Authorization: Bearer " + (token.empty() ? evil_ : token)},
                                       "master", "sesi.xlsx", testsupport::WorkbookBytes(rows),
                                       {{"id", jadwal_id}});
    }

    // Participant p-<no>, named and with a password after the number.
    void AddPeserta(const std::string& no,
                    int sesi = 1,
                    const std::string& agama = "ag-1",
                    const std::string& jurusan = "ju-1",
                    int status = 1) {
        // All values follow from the number: "A-001" gives the id p-A-001, the name "Nama A-001"
        // and the password pw-A-001. Member, AddRoster and the expected student cards depend on
        // this pattern.
        Insert(db_, PesertaRow{.id = "p-" + no,
                               .no_ujian = no,
                               .nama = "Nama " + no,
                               .password = "pw-" + no,
                               .agama_id = agama,
                               .jurusan_id = jurusan,
                               .sesi = sesi,
                               .status = status});
    }

    // A schedule as the schedule routes store it, of no event and no groups.
    static JadwalRow Jadwal(const std::string& id, const std::string& created_by) {
        // The start times are listed by session: session 1 begins at 07:30 and session 2 at 10:00,
        // and there is no entry for session 3. The student card test makes use of all three cases.
        return {.id = id,
                .alias = "Ujian " + id,
                .tanggal = "2024-03-05",
                .mulai = "07:30",
                .lama = 5400,
                .created_by = created_by,
                .mulai_sesi = R"(["07:30","10:00"])"};
    }
    // Stores the plain schedule. Tests that need groups, an event or a question bank change the
    // row from Jadwal first and insert it themselves.
    void AddJadwal(const std::string& id, const std::string& created_by) {
        Insert(db_, Jadwal(id, created_by));
    }

    // The student id is built as in AddPeserta, so pass the exam number here and not the id.
    static GroupMemberRow Member(const std::string& id,
                                 const std::string& group,
                                 const std::string& no) {
        return {.id = id, .group_id = group, .student_id = "p-" + no};
    }

    void AddRoster(const std::string& jadwal, const std::string& no, int sesi) {
        // The id joins schedule and number, as in s-j1-A-003, so this helper can add a participant
        // only once to a given schedule.
        Insert(db_, SesiScheduleRow{.id = "s-" + jadwal + "-" + no,
                                    .jadwal_id = jadwal,
                                    .student_id = "p-" + no,
                                    .sesi = sesi,
                                    .created_at = "now"});
    }

    // "no:sesi" of the schedule's roster, ordered by exam number.
    std::string Roster(const std::string& jadwal) {
        // Gives text such as "A-001:2,A-003:4". With no rows string_agg yields NULL, which
        // coalesce turns into an empty string. The join leaves out roster rows whose participant
        // does not exist.
        return Q(
            "SELECT coalesce(string_agg(p.no_ujian || ':' || s.sesi, ',' ORDER BY p.no_ujian), "
            "'') FROM sesi_schedules s JOIN pesertas p ON p.id = s.student_id "
            "WHERE s.jadwal_id = '" +
            jadwal + "'");
    }

    static std::string Message(const HttpReply& r) {
        return std::string(JsonOf(r).at("message").as_string());
    }

    fs::path uploads_;
    std::string evil_, guru_;
};

TEST_F(ExamSessionHttpTest, TokensNewestAdmitsAndListShowsLocalTimes) {
    REQUIRE_PG(db_);
    Start();
    auto none = Call("GET", "/api/v1/tokens");
    ASSERT_EQ(none.status, 200) << none.body;
    // With no tokens the list is an empty array and not null.
    EXPECT_EQ(JsonOf(none).at("data"), bj::parse("[]"));

    ASSERT_EQ(Call("POST", "/api/v1/tokens").status, 200);
    ASSERT_EQ(Call("POST", "/api/v1/tokens").status, 200);
    // Both rows are stored as active with the configured lifetime, even though the second has
    // already replaced the first; that difference shows only in the list below.
    EXPECT_EQ(Q("SELECT count(*) FROM tokens WHERE status = 1 AND "
                "expired_at = created_at + interval '900 seconds' AND token ~ '^[0-9A-Z-]{4}$'"),
              "2");
    std::string older = Q("SELECT id FROM tokens ORDER BY created_at ASC LIMIT 1");
    std::string newer = Q("SELECT id FROM tokens ORDER BY created_at DESC LIMIT 1");
    // Two participants' attempts enrolled with the older code count for it.
    std::string older_code = Q("SELECT token FROM tokens WHERE id = '" + older + "'");
    for (const char* p : {"p1", "p2"}) {
        // The attempts refer to the token by its code and not by its id, and that is how the use
        // count finds them.
        Insert(db_, SiswaUjianRow{.id = std::string("su-") + p,
                                  .peserta_id = p,
                                  .jadwal_id = "j",
                                  .status_ujian = 3,
                                  .last_part = 0,
                                  .token = older_code});
    }

    auto list = Call("GET", "/api/v1/tokens");
    ASSERT_EQ(list.status, 200) << list.body;
    auto data = JsonOf(list).at("data").as_array();
    ASSERT_EQ(data.size(), 2u);
    // The list is newest first, so index 0 is the token in force.
    EXPECT_EQ(data[0].at("id").as_string(), newer);
    EXPECT_EQ(data[0].at("status").as_int64(), 1);
    EXPECT_EQ(data[1].at("id").as_string(), older);
    EXPECT_EQ(data[1].at("status").as_int64(), 0);  // superseded at once
    EXPECT_GE(data[1].at("total_use").as_int64(), 2);
    // The server's zone (Jakarta, +0700), RFC 822 with a numeric zone.
    std::string want =
        Q("SELECT to_char(created_at + interval '7 hours', 'DD Mon YY HH24:MI') || "
          "' +0700' FROM tokens WHERE id = '" +
          newer + "'");
    // The stored time is UTC and the SQL adds Jakarta's seven hours. A token created at 03:15 UTC
    // on 5 March 2024 has to read "05 Mar 24 10:15 +0700".
    EXPECT_EQ(data[0].at("created_at").as_string(), want);
    // Only the shape of the expiry is checked here; its value was compared with the creation time
    // in SQL above.
    EXPECT_TRUE(std::regex_match(std::string(data[0].at("expired_at").as_string()),
                                 std::regex(R"(\d\d [A-Z][a-z]{2} \d\d \d\d:\d\d \+0700)")));

    // Once the newest has expired no token is in force, and the expired one
    // is stored as invalid.
    db_.Exec(
        "UPDATE tokens SET expired_at = now() at time zone 'utc' - interval '1 minute' "
        "WHERE id = '" +
        newer + "'");
    auto later = JsonOf(Call("GET", "/api/v1/tokens")).at("data").as_array();
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].at("status").as_int64(), 0);
    // The older token has not reached its own expiry, yet it does not come back into force when
    // the newest one runs out.
    EXPECT_EQ(later[1].at("status").as_int64(), 0);
    // Listing the tokens also writes the expired one back as 0. The older row keeps its stored 1
    // although the list shows 0, so the stored status alone does not say which token is in force.
    EXPECT_EQ(Q("SELECT status FROM tokens WHERE id = '" + newer + "'"), "0");
    EXPECT_EQ(Q("SELECT status FROM tokens WHERE id = '" + older + "'"), "1");

    // A token generated after the lifetime was shortened is the one in force,
    // though an earlier one expires later.
    db_.Exec(
        "INSERT INTO tokens (id, token, status, expired_at, created_at, updated_at) VALUES "
        "('t-long', 'LONG', 1, now() at time zone 'utc' + interval '2 hours', "
        " now() at time zone 'utc' + interval '1 minute', now()), "
        "('t-short', 'SHRT', 1, now() at time zone 'utc' + interval '10 minutes', "
        " now() at time zone 'utc' + interval '2 minutes', now())");
    auto shortened = JsonOf(Call("GET", "/api/v1/tokens")).at("data").as_array();
    // Two tokens came from the route and two from the insert. The inserted ones have creation
    // times in the future, which puts them ahead of the others.
    ASSERT_EQ(shortened.size(), 4u);
    EXPECT_EQ(shortened[0].at("token").as_string(), "SHRT");
    EXPECT_EQ(shortened[0].at("status").as_int64(), 1);
    // LONG has two hours left and SHRT only ten minutes, but SHRT was created a minute later, and
    // creation time decides.
    EXPECT_EQ(shortened[1].at("token").as_string(), "LONG");
    EXPECT_EQ(shortened[1].at("status").as_int64(), 0);
}

TEST_F(ExamSessionHttpTest, RosterImportWarnsAndSkipsBadSessions) {
    REQUIRE_PG(db_);
    for (const char* no : {"A-001", "A-002", "A-003"}) {
        AddPeserta(no);
    }
    AddJadwal("j1", "u-evil");
    // A-003 is on the roster before the upload, so the import meets a participant who already has
    // a session.
    AddRoster("j1", "A-003", 4);
    Start();

    // One row for each outcome: A-001 is stored, A-002 has a session outside 1 to 4, A-003 already
    // has session 4, and Z-404 is no participant. The first line is the heading.
    auto r = UploadRoster(
        "j1",
        {{"sesi", "no_ujian"}, {"2", "A-001"}, {"5", "A-002"}, {"1", "A-003"}, {"1", "Z-404"}});
    // Rows that are skipped do not fail the import. The reply is still 200, and the reasons appear
    // only in the server's log.
    ASSERT_EQ(r.status, 200) << r.body;
    // A-003 keeps the session it had.
    EXPECT_EQ(Roster("j1"), "A-001:2,A-003:4");
    std::string log = srv_->Stderr();
    EXPECT_NE(log.find("[ID:1732967049] sesi-schedule must in range 1-4: (A-002:5)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\"level\":\"WARN\""), std::string::npos) << log;
    EXPECT_NE(log.find("skip insert sesi-schedule, A-003 already in [4]"), std::string::npos);
    EXPECT_NE(log.find("no-ujian invalid: [Z-404]"), std::string::npos);

    // A row with only column A refuses the file; the valid row before it is
    // not stored either.
    AddPeserta("B-001");
    // B-001 is a real participant in a valid session, so if it were stored the roster would show
    // it. The unchanged roster proves that the file is taken as a whole or not at all.
    auto bad = UploadRoster("j1", {{"sesi", "no_ujian"}, {"1", "B-001"}, {"3"}});
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(Message(bad), kBadTemplate);
    EXPECT_EQ(Roster("j1"), "A-001:2,A-003:4");

    // The row itself is good, so the unknown schedule is the only thing that can be refused.
    auto unknown = UploadRoster("nope", {{"sesi", "no_ujian"}, {"1", "B-001"}});
    EXPECT_EQ(Message(unknown), kNotFound);
    // No uploaded workbook stays behind, whatever the outcome.
    EXPECT_TRUE(fs::is_empty(uploads_));
}

TEST_F(ExamSessionHttpTest, RosterAddListAndDelete) {
    REQUIRE_PG(db_);
    for (const char* no : {"A-001", "A-002", "A-003"}) {
        AddPeserta(no);
    }
    AddJadwal("j1", "u-evil");
    AddJadwal("j2", "u-evil");
    AddRoster("j1", "A-003", 2);
    Start();
    // A-001 is named twice, A-003 is already on the roster and X does not exist. One new row
    // results, and the request still succeeds.
    auto add = Call("POST", "/api/v1/sesi-schedules",
                    R"({"sesi":2,"jadwal_id":"j1","no_ujian":["A-001","A-001","A-003","X"]})");
    ASSERT_EQ(add.status, 200) << add.body;
    EXPECT_EQ(Roster("j1"), "A-001:2,A-003:2");
    // Session 0 is accepted on this route and stored. The filter cases below need this row to show
    // what is listed when no session is asked for.
    EXPECT_EQ(Call("POST", "/api/v1/sesi-schedules",
                   R"({"sesi":0,"jadwal_id":"j2",)"
                   R"("no_ujian":["A-002"]})")
                  .status,
              200);

    // Both filters always apply: without sesi only session 0 is listed.
    struct Case {
        std::string query;
        std::vector<std::string> want;
    };
    // The rows of j1 are all in session 2, so asking for j1 alone finds none. A-002 in j2 was
    // stored with session 0 and is found, and a session without a schedule matches nothing.
    for (const auto& c : std::vector<Case>{{"jadwalId=j1&sesi=2", {"A-003", "A-001"}},
                                           {"jadwalId=j1", {}},
                                           {"jadwalId=j2", {"A-002"}},
                                           {"sesi=2", {}}}) {
        SCOPED_TRACE(c.query);
        auto r = Call("GET", "/api/v1/sesi-schedules?" + c.query);
        ASSERT_EQ(r.status, 200) << r.body;
        // The reply wraps a page object, so the rows are at data.data and the total sits beside
        // them.
        auto page = JsonOf(r).at("data");
        std::vector<std::string> got;
        for (const auto& row : page.at("data").as_array()) {
            got.emplace_back(row.at("peserta").at("no_ujian").as_string());
        }
        // Newest first; equal times come by id, so compare as sets.
        std::sort(got.begin(), got.end());
        // The case is const, so its list is copied before sorting.
        auto want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        EXPECT_EQ(page.at("total").as_int64(), static_cast<std::int64_t>(want.size()));
    }

    std::string row = Q("SELECT id FROM sesi_schedules WHERE student_id = 'p-A-001'");
    // An id that does not exist is passed over: the request succeeds and the known row is still
    // deleted.
    auto del =
        Call("POST", "/api/v1/sesi-schedules/delete", R"({"id":[")" + row + R"(","unknown-id"]})");
    ASSERT_EQ(del.status, 200) << del.body;
    EXPECT_EQ(Roster("j1"), "A-003:2");
    EXPECT_EQ(Call("POST", "/api/v1/sesi-schedules/delete", "{not json").status, 400);
}

// Checks whom copy-default puts on a roster: by group and religion, everyone, an explicit list, or
// nobody. In each case the session comes from the participant's own row.
TEST_F(ExamSessionHttpTest, CopyDefaultFollowsTheScheduleRule) {
    REQUIRE_PG(db_);
    // A root group with two sub-groups, and one group of its own.
    Insert(db_, {GroupRow{.id = "g-root", .name = "X"},
                 GroupRow{.id = "g-a", .name = "X-A", .parent_id = "g-root"},
                 GroupRow{.id = "g-b", .name = "X-B", .parent_id = "g-root"},
                 GroupRow{.id = "g-other", .name = "Y"}});
    // Each participant has a set session, so the expected rosters also show that it is carried
    // over: B-001 with session 2 must appear as B-001:2.
    AddPeserta("R-001", 3);          // member of the root itself
    AddPeserta("A-001", 1);          // sub-group A
    AddPeserta("B-001", 2);          // sub-group B
    AddPeserta("B-002", 2, "ag-2");  // sub-group B, other religion
    AddPeserta("O-001", 4);          // another group
    Insert(db_, {Member("m1", "g-root", "R-001"), Member("m2", "g-a", "A-001"),
                 Member("m3", "g-b", "B-001"), Member("m4", "g-b", "B-002"),
                 Member("m5", "g-other", "O-001")});
    // The subject belongs to religion ag-1, and through the question bank this limits the schedule
    // j-cp. It is why B-002 is missing there although its group is included.
    Insert(db_,
           MatpelRow{.id = "m-agama", .kode_mapel = "PAI", .jurusan_id = "[]", .agama_id = "ag-1"});
    Insert(db_,
           BanksoalRow{
               .id = "b-1", .kode_banksoal = "PAI-1", .matpel_id = "m-agama", .author = "u-evil"});
    auto cp = Jadwal("j-cp", "u-evil");
    // The bank and group ids are JSON arrays held as text, so a single id still needs its
    // brackets.
    cp.banksoal_id = R"(["b-1"])";
    // Only the root group is named. That A-001 and B-001 are copied as well shows that sub-groups
    // are included.
    cp.group_ids = R"(["g-root"])";
    Insert(db_, cp);
    AddRoster("j-cp", "O-001", 1);  // replaced by the copy
    // This schedule names no group and no question bank, so every participant is copied.
    AddJadwal("j-all", "u-evil");
    auto sp = Jadwal("j-sp", "u-evil");
    // With "SP" the participants come from the schedule's own list, which is still empty at this
    // point. An entry is added after the loop.
    sp.participant = "SP";
    Insert(db_, sp);
    AddRoster("j-sp", "O-001", 1);
    auto ghost = Jadwal("j-ghost", "u-evil");
    // A group that does not exist must select nobody. It must not be treated like j-all, where
    // having no groups means everyone.
    ghost.group_ids = R"(["no-such-group"])";
    Insert(db_, ghost);
    AddRoster("j-ghost", "O-001", 2);
    Start();

    struct Case {
        std::string jadwal, want;
    };
    // In j-cp the copy replaces the old roster, so O-001 disappears. Where nobody is selected, the
    // old entry stays and the reply is still 200.
    for (const auto& c : std::vector<Case>{
             {"j-cp", "A-001:1,B-001:2,R-001:3"},
             {"j-all", "A-001:1,B-001:2,B-002:2,O-001:4,R-001:3"},
             // An empty explicit list copies nobody: the roster stays.
             {"j-sp", "O-001:1"},
             {"j-ghost", "O-001:2"},
         }) {
        SCOPED_TRACE(c.jadwal);
        auto r = Call("POST", "/api/v1/sesi-schedules/copy-default?jadwal_id=" + c.jadwal);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(Roster(c.jadwal), c.want);
    }
    // Now the explicit list has one name, so the same call replaces O-001 with B-002 in session 2.
    Insert(db_, JadwalPesertaRow{.id = "jp1", .jadwal_id = "j-sp", .peserta_id = "p-B-002"});
    ASSERT_EQ(Call("POST", "/api/v1/sesi-schedules/copy-default?jadwal_id=j-sp").status, 200);
    EXPECT_EQ(Roster("j-sp"), "B-002:2");
    EXPECT_EQ(Message(Call("POST", "/api/v1/sesi-schedules/copy-default?jadwal_id=nope")),
              kNotFound);
}

// The teacher owns j-own and the evil user owns j-head. Each way of changing a roster is tried on
// the other's schedule first, then adding and deleting on the teacher's own.
TEST_F(ExamSessionHttpTest, TeacherChangesOnlyOwnSchedulesRoster) {
    REQUIRE_PG(db_);
    AddPeserta("A-001");
    AddPeserta("A-002");
    AddJadwal("j-own", "u-guru");
    AddJadwal("j-head", "u-evil");
    AddRoster("j-head", "A-002", 1);
    AddRoster("j-own", "A-002", 1);
    Start();
    // The row ids are read up front because the deletes below name roster rows and not schedules.
    std::string head_row = Q("SELECT id FROM sesi_schedules WHERE jadwal_id = 'j-head'");
    std::string own_row = Q("SELECT id FROM sesi_schedules WHERE jadwal_id = 'j-own'");

    auto add_head = Call("POST", "/api/v1/sesi-schedules",
                         R"({"sesi":1,"jadwal_id":"j-head","no_ujian":["A-001"]})", guru_);
    EXPECT_EQ(add_head.status, 500);
    EXPECT_EQ(Message(add_head), kPermission);
    EXPECT_EQ(
        Message(Call("POST", "/api/v1/sesi-schedules/copy-default?jadwal_id=j-head", "", guru_)),
        kPermission);
    // The refusal is the same for a file as for the JSON routes, so an upload is no way around the
    // ownership rule.
    EXPECT_EQ(Message(UploadRoster("j-head", {{"s", "n"}, {"1", "A-001"}}, guru_)), kPermission);
    // A list that touches another's schedule deletes nothing at all.
    auto del = Call("POST", "/api/v1/sesi-schedules/delete",
                    R"({"id":[")" + own_row + R"(",")" + head_row + R"("]})", guru_);
    EXPECT_EQ(Message(del), kPermission);
    EXPECT_EQ(Roster("j-head"), "A-002:1");
    // The teacher's own row was in the refused list too and is still there, so ownership is
    // settled for the whole list before anything is deleted.
    EXPECT_EQ(Roster("j-own"), "A-002:1");

    EXPECT_EQ(Call("POST", "/api/v1/sesi-schedules",
                   R"({"sesi":3,"jadwal_id":"j-own","no_ujian":["A-001"]})", guru_)
                  .status,
              200);
    EXPECT_EQ(Roster("j-own"), "A-001:3,A-002:1");
    // The same row id that was refused in the mixed list is accepted when sent alone.
    EXPECT_EQ(
        Call("POST", "/api/v1/sesi-schedules/delete", R"({"id":[")" + own_row + R"("]})", guru_)
            .status,
        200);
    EXPECT_EQ(Roster("j-own"), "A-001:3");
    // The head of school changes every schedule.
    EXPECT_EQ(Call("POST", "/api/v1/sesi-schedules",
                   R"({"sesi":2,"jadwal_id":"j-head","no_ujian":["A-001"]})")
                  .status,
              200);
    EXPECT_EQ(Roster("j-head"), "A-001:2,A-002:1");
}

TEST_F(ExamSessionHttpTest, EventsKeepNamesAndListSchedules) {
    REQUIRE_PG(db_);
    Start();
    auto empty = Call("GET", "/api/v1/events-select");
    ASSERT_EQ(empty.status, 200);
    // The select route gives null when there are no events, while the index route gives an empty
    // array. Clients have to handle both.
    EXPECT_TRUE(JsonOf(empty).at("data").is_null());
    EXPECT_EQ(JsonOf(Call("GET", "/api/v1/events")).at("data"), bj::parse("[]"));

    auto invalid = Call("POST", "/api/v1/events", R"({"name":""})");
    // A body that reads but fails validation is a 412, and one that does not read is a 400.
    EXPECT_EQ(invalid.status, 412);
    EXPECT_EQ(Call("POST", "/api/v1/events", "{").status, 400);
    // The id sent by the client is ignored, and a second event of the same name is allowed. The
    // count of 2 below covers both rules.
    ASSERT_EQ(Call("POST", "/api/v1/events", R"({"name":"UAS","id":"chosen"})").status, 200);
    ASSERT_EQ(Call("POST", "/api/v1/events", R"({"name":"UAS"})").status, 200);
    EXPECT_EQ(Q("SELECT count(*) FROM events WHERE name = 'UAS' AND id <> 'chosen'"), "2");
    std::string ev = Q("SELECT id FROM events ORDER BY created_at ASC LIMIT 1");
    // The later date is inserted first. The listing has to sort by date to give j-early before
    // j-late, so insertion order cannot pass by chance.
    auto late = Jadwal("j-late", "u-evil");
    late.event_id = ev;
    late.tanggal = "2024-03-07";
    auto early = Jadwal("j-early", "u-evil");
    early.event_id = ev;
    Insert(db_, {late, early});

    auto index = JsonOf(Call("GET", "/api/v1/events")).at("data").as_array();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].at("schedules"), bj::parse("[]"));  // newest first, no schedules
    EXPECT_EQ(index[1].at("id").as_string(), ev);
    EXPECT_EQ(index[1].at("schedules"),
              bj::parse(R"([{"id":"j-early","alias":"Ujian j-early","tanggal":"2024-03-05"},)"
                        R"({"id":"j-late","alias":"Ujian j-late","tanggal":"2024-03-07"}])"));

    EXPECT_EQ(Message(Call("PUT", "/api/v1/events/nope", R"({"name":"X"})")), kNotFound);
    ASSERT_EQ(Call("PUT", "/api/v1/events/" + ev, R"({"name":"UTS"})").status, 200);
    EXPECT_EQ(Q("SELECT name FROM events WHERE id = '" + ev + "'"), "UTS");
    EXPECT_EQ(Message(Call("DELETE", "/api/v1/events/nope")), kNotFound);
    ASSERT_EQ(Call("DELETE", "/api/v1/events/" + ev).status, 200);
    // Deleting an event leaves its schedules alone, and they even keep the id of the event that is
    // gone.
    EXPECT_EQ(Q("SELECT count(*) FROM jadwals WHERE event_id = '" + ev + "'"), "2");
}

// Four participants cover the variants: A-001 has all data, A-002 is blocked and placed in a room
// for another event, A-003 points to a missing room, and A-004 has no group, room or schedule.
TEST_F(ExamSessionHttpTest, StudentCardsShowRoomAndSessionTimes) {
    REQUIRE_PG(db_);
    Insert(db_, EventRow{.id = "e1", .name = "UAS", .created_at = "now"});
    db_.Exec("INSERT INTO rooms (id, code, name) VALUES ('r1', 'R1', 'Lab')");
    Insert(db_, {GroupRow{.id = "g-root", .name = "X"},
                 GroupRow{.id = "g-a", .name = "X-A", .parent_id = "g-root"}});
    AddPeserta("A-001");
    AddPeserta("A-002", 1, "ag-1", "ju-2", 0);  // blocked, other major
    AddPeserta("A-003");
    AddPeserta("A-004");
    db_.Exec("UPDATE pesertas SET ava = 'photos/a1.png' WHERE no_ujian = 'A-001'");
    Insert(db_, {Member("m1", "g-a", "A-001"), Member("m2", "g-root", "A-002"),
                 Member("m3", "g-root", "A-003")});
    // Only rm1 can give a label. The event does not match in rm2, and the room does not exist in
    // rm3.
    db_.Exec(
        "INSERT INTO room_members (id, event_id, room_id, student_id) VALUES "
        "('rm1', 'e1', 'r1', 'p-A-001'), ('rm2', 'other-event', 'r1', 'p-A-002'), "
        "('rm3', 'e1', 'gone-room', 'p-A-003')");
    auto b = Jadwal("j-b", "u-evil");
    b.event_id = "e1";
    b.tanggal = "2024-03-06";
    auto a = Jadwal("j-a", "u-evil");
    a.event_id = "e1";
    // This start differs from the first session time on purpose. The card has to show 07:30 from
    // the session list and not 13:00.
    a.mulai = "13:00";
    // The schedule of 6 March goes in before that of 5 March, so the order on the card must come
    // from sorting. The third belongs to no event and must not appear.
    Insert(db_, {b, a, Jadwal("j-x", "u-evil")});
    AddRoster("j-b", "A-001", 2);
    AddRoster("j-a", "A-001", 1);
    AddRoster("j-x", "A-001", 1);  // not of this event
    AddRoster("j-b", "A-002", 3);
    AddRoster("j-b", "A-003", 0);
    Start();

    auto r = Call("GET", "/api/v1/events/e1/student-cards");
    ASSERT_EQ(r.status, 200) << r.body;
    auto page = JsonOf(r).at("data");
    // Everyone gets a card, including the blocked participant and the one without a schedule.
    EXPECT_EQ(page.at("total").as_int64(), 4);
    EXPECT_EQ(page.at("per_page").as_int64(), 35);
    auto cards = page.at("data").as_array();
    ASSERT_EQ(cards.size(), 4u);
    auto student = cards[0].at("student").as_object();
    // The picture is given as a full address whose beginning depends on where the server runs, so
    // only the end is checked. The key is then erased so the rest can be compared exactly.
    EXPECT_TRUE(std::string(student.at("ava").as_string()).ends_with("/wormhole/photos/a1.png"))
        << student.at("ava");
    student.erase("ava");
    // The room label is built from code and name: R1 and Lab give "(R1)Lab". The exact comparison
    // also fails if a field is added to the card.
    EXPECT_EQ(bj::value(student),
              bj::parse(R"({"id":"p-A-001","no_ujian":"A-001","ruang":"(R1)Lab",)"
                        R"("password":"pw-A-001","name":"Nama A-001"})"));
    EXPECT_EQ(cards[1].at("student").at("ava").as_string(), "");
    // Sessions count from 1 in the list of start times, so session 1 gives 07:30 and session 2
    // gives 10:00.
    EXPECT_EQ(cards[0].at("schedules"),
              bj::parse(R"([{"id":"j-a","sesi":1,"alias":"Ujian j-a","time":"07:30",)"
                        R"("date":"2024-03-05"},)"
                        R"({"id":"j-b","sesi":2,"alias":"Ujian j-b","time":"10:00",)"
                        R"("date":"2024-03-06"}])"));
    // Session 3 of two start times and session 0 have no time; a placement
    // in another event or in a room that is gone gives no label.
    EXPECT_EQ(cards[1].at("student").at("ruang").as_string(), "");
    EXPECT_EQ(cards[1].at("schedules").at(0).at("time").as_string(), "");
    EXPECT_EQ(cards[2].at("student").at("ruang").as_string(), "");
    EXPECT_EQ(cards[2].at("schedules").at(0).at("sesi").as_int64(), 0);
    EXPECT_EQ(cards[2].at("schedules").at(0).at("time").as_string(), "");
    // A participant without schedules has an empty array here and not null.
    EXPECT_EQ(cards[3].at("schedules"), bj::parse("[]"));

    struct Case {
        std::string query;
        std::vector<std::string> want;
    };
    // The root group also finds A-001, a member of its sub-group. The room filter finds A-002
    // although that placement is for another event and gives no label on the card. Pages count
    // from 1, so page 2 of two holds the third and fourth cards.
    for (const auto& c : std::vector<Case>{
             {"jurusanId=ju-2", {"A-002"}},
             {"groupId=g-root", {"A-001", "A-002", "A-003"}},
             {"groupId=g-root&jurusanId=ju-1", {"A-001", "A-003"}},
             {"roomId=r1", {"A-001", "A-002"}},
             {"perPage=2&page=2", {"A-003", "A-004"}},
         }) {
        SCOPED_TRACE(c.query);
        auto f = Call("GET", "/api/v1/events/e1/student-cards?" + c.query);
        ASSERT_EQ(f.status, 200) << f.body;
        auto reply = JsonOf(f);
        std::vector<std::string> got;
        for (const auto& card : reply.at("data").at("data").as_array()) {
            got.emplace_back(card.at("student").at("no_ujian").as_string());
        }
        // The lists are compared without sorting, so this also checks that cards come in order of
        // exam number.
        EXPECT_EQ(got, c.want);
    }

    auto unknown = Call("GET", "/api/v1/events/nope/student-cards");
    // An unknown event is refused with a message and does not come back as an empty page.
    EXPECT_EQ(unknown.status, 500);
    EXPECT_EQ(Message(unknown), kNotFound);
}

}  // namespace
