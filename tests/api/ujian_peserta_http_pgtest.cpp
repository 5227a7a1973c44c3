// Today's exam list, enrolment and the attempt's lifecycle over real HTTP
// against the real binary and database.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::BanksoalRow;
using testsupport::CompetenceRow;
using testsupport::GroupMemberRow;
using testsupport::GroupRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JadwalPesertaRow;
using testsupport::JadwalRow;
using testsupport::JsonOf;
using testsupport::MatpelRow;
using testsupport::PesertaRow;
using testsupport::SettingRow;
using testsupport::SiswaUjianRow;

// Takes a participant through an exam over HTTP, from today's list through enrolment, inquiry and
// start to part changes, and checks the replies together with the stored attempt. The fixture
// seeds one participant, a subject, a two-part competence, a question bank and two live tokens.
// The tests add schedules placed relative to now, start one or two servers themselves, and sign in
// before making any exam call. Between calls they move the state along by editing schedule or
// attempt rows directly, so the order of steps within a test matters.
constexpr const char* kPid = "3f2b8c1e-5d4a-4e9b-8c7d-1a2b3c4d5e6f";
constexpr const char* kTokenInvalid = "token yang dimasukkan tidak valid";
constexpr const char* kRace =
    "Terjadi kondisi race, permintaan Anda sebelumnya belum selesai, harap tunggu sebentar dan "
    "coba lagi";

// Local date and "HH:MM" of now shifted by the given minutes, as a schedule
// stores them.
std::pair<std::string, std::string> LocalStart(int minutes) {
    // Negative minutes give a start in the past. The conversion follows TZ, so under the fixture's
    // zone at 12:20 a shift of 60 gives today's date and "13:20".
    std::time_t t = std::time(nullptr) + minutes * 60;
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[16], hm[8];
    std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
    // Seconds are dropped, so the stored start can be up to 59 s earlier than asked: 10 minutes
    // from 12:20:45 is stored as "12:30".
    std::strftime(hm, sizeof hm, "%H:%M", &tm);
    return {date, hm};
}

using ServerProcessPtr = std::unique_ptr<testsupport::ServerProcess>;

// The list holds today's schedules and lets one in a quarter of an hour
// ahead: a start an hour from now would be tomorrow's late in the evening. The
// test and its servers therefore keep the time of a zone where it is now
// around noon, on the same date as in UTC, which the database's clock times
// are in. A POSIX zone's offset is west of UTC: "NOON-5" is five hours ahead.
std::string NoonZone() {
    std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    // At 07:40 UTC this gives "NOON-5" and at 17:40 UTC "NOON5"; the local time is 12:40 in both
    // cases. Local time thus stays between 12:00 and 12:59, and a shift of an hour either way
    // cannot cross midnight.
    return "NOON" + std::to_string(utc.tm_hour - 12);
}

class UjianPesertaHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        Insert(db_, SettingRow{.code = "VERIFIED_DEVICE", .value = "N"});
        Insert(db_, PesertaRow{.id = kPid, .no_ujian = "U-001", .nama = "Ani", .password = "pw-1"});
        // The participant's row leaves its major at the builder's default, and ListRules expects
        // this subject to be open to it.
        Insert(db_, MatpelRow{.id = "m-1", .kode_mapel = "MTK", .jurusan_id = R"(["j"])"});
        // Two parts let the first next-part call move on and the second one find nothing left.
        Insert(db_, CompetenceRow{.id = "c-1", .code = "K", .name = "Dua bagian", .total_part = 2});
        Insert(db_, BanksoalRow{.id = "b-1",
                                .kode_banksoal = "MTK-1",
                                .matpel_id = "m-1",
                                .competence_id = "c-1",
                                .author = "u"});
        // Both tokens are active and unexpired; they differ in created_at by an hour, which makes
        // ABCDE the newer one. The times are written in UTC without a zone, whatever zone the
        // session uses.
        db_.Exec(
            "INSERT INTO tokens (id, token, status, expired_at, created_at, updated_at) VALUES "
            "('t-old', 'OLDER', 1, now() at time zone 'utc' + interval '3 hours', "
            " now() at time zone 'utc' - interval '1 hour', now()), "
            "('t-now', 'ABCDE', 1, now() at time zone 'utc' + interval '1 hour', "
            " now() at time zone 'utc', now())");
    }

    // Returns through the parameter because ASSERT_TRUE needs a void function. The pointer is set
    // before Start(), so the server's error output can be read when starting fails.
    void StartServer(ServerProcessPtr& srv, std::map<std::string, std::string> extra = {}) {
        auto vars = testsupport::DbEnv(db_.Part());
        // A map's insert keeps an entry that is already there, so extra can add variables but
        // cannot replace one set by DbEnv.
        vars.insert(extra.begin(), extra.end());
        srv = std::make_unique<testsupport::ServerProcess>(vars);
        ASSERT_TRUE(srv->Start()) << srv->Stderr();
    }

    // A schedule of an hour and a half with a token, starting the given
    // minutes from now.
    void AddJadwal(const std::string& id,
                   int start_in_minutes,
                   const std::string& banks = R"(["b-1"])",
                   const std::string& participant = "CP",
                   const testsupport::Text& group_ids = std::nullopt,
                   int status = 1) {
        auto [date, hm] = LocalStart(start_in_minutes);
        // Some expectations rest on these values: the 5400 s come back as durasi and as the
        // attempt's first sisa_waktu, min_test appears in the refusal to finish, and the token
        // flag in setting shows up in the list.
        Insert(db_, JadwalRow{.id = id,
                              .banksoal_id = banks,
                              .alias = "Matematika",
                              .tanggal = date,
                              .mulai = hm,
                              .lama = 5400,
                              .status_ujian = status,
                              .group_ids = group_ids,
                              .participant = participant,
                              .min_test = 30,
                              .transition_time = 60,
                              .setting = R"({"token":true})",
                              .mulai_sesi = "null",
                              .created_at = "now"});
    }

    // Changes the row under a running server, letting one schedule pass from too early to
    // enterable to started without waiting.
    void MoveStart(const std::string& id, int start_in_minutes) {
        auto [date, hm] = LocalStart(start_in_minutes);
        db_.Exec("UPDATE jadwals SET tanggal = '" + date + "', mulai = '" + hm + "' WHERE id = '" +
                 id + "'");
    }

    // Registers the device first, since the sign-in refers to it by id. Failures are EXPECTs
    // because the function returns a value; if the reply then has no token, at() throws and gtest
    // reports that as a failure.
    std::string SignIn(testsupport::ServerProcess& srv) {
        auto dev =
            Http("POST", srv.Url("/api/v1/zux-browser/devices"), {"Content-Type: application/json"},
                 R"({"device_id":"web-1","device_os":"Linux","device_name":"web"})");
        EXPECT_EQ(dev.status, 200) << dev.body;
        auto r = Http("POST", srv.Url("/api/v1/token-peserta/generate"),
                      {"Content-Type: application/json"},
                      R"({"no_ujian":"U-001","password":"pw-1","device_id":"web-1"})");
        EXPECT_EQ(r.status, 200) << r.body;
        return std::string(JsonOf(r).at("data").at("token").as_string());
    }

    // The path is relative to the ujian-peserta prefix, and the content type is sent just with a
    // body, so start and finish go out without one.
    static HttpReply Call(testsupport::ServerProcess& srv,
                          const std::string& method,
                          const std::string& path,
                          const std::string& token,
                          const std::string& body = "") {
        std::vector<std::string> headers = {"Authorization: Bearer " + token};
        if (!body.empty()) {
            headers.push_back("Content-Type: application/json");
        }
        return Http(method, srv.Url("/api/v1/ujian-peserta/" + path), headers, body);
    }

    static std::string Message(const HttpReply& r) {
        return std::string(JsonOf(r).at("message").as_string());
    }

    // cols is put into the SQL as it is, so callers can pass an aggregate or join several columns
    // with '/' to compare them as one string. The row is picked by participant alone, which suits
    // tests with a single attempt.
    std::string Attempt(const std::string& cols) {
        return db_.Exec("SELECT " + cols + " FROM siswa_ujians WHERE peserta_id = '" +
                        std::string(kPid) + "'");
    }

    // Declared before db_, so it is built first and destroyed last: the zone is in force before
    // SetUp runs and until the database object is gone.
    testsupport::ScopedEnv zone_{"TZ", NoonZone()};
    testsupport::ScratchDb db_;
};

TEST_F(UjianPesertaHttpTest, ListEnrolInquiryStartFinishParts) {
    ServerProcessPtr srv;
    StartServer(srv);
    const std::string token = SignIn(*srv);
    AddJadwal("j-1", 20);

    auto list = [&] {
        auto r = Call(*srv, "GET", "jadwal", token);
        EXPECT_EQ(r.status, 200) << r.body;
        // The lambda returns by value, so the array is copied out before the temporary reply body
        // is destroyed.
        return JsonOf(r).at("data").as_array();
    };
    auto far = list();
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].at("id"), "j-1");
    EXPECT_EQ(far[0].at("active"), false);
    EXPECT_EQ(far[0].at("token"), true);
    // Twenty minutes ahead is listed but cannot be entered yet. Moved to ten minutes, inside the
    // quarter of an hour, the same schedule gets allow = true.
    EXPECT_EQ(far[0].at("allow"), false);
    // Stands for no attempt yet; after enrolment the same field is 0.
    EXPECT_EQ(far[0].at("status"), -1);
    MoveStart("j-1", 10);
    auto near = list();
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].at("allow"), true);

    // An older live token, a lower-case form of the current one and a wrong
    // one are all refused and leave no attempt.
    for (const char* typed : {"WRONG", "abcde", "OLDER"}) {
        SCOPED_TRACE(typed);
        auto r = Call(*srv, "POST", "enroll", token,
                      R"({"jadwal_id":"j-1","token":")" + std::string(typed) + R"("})");
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(Message(r), kTokenInvalid);
        EXPECT_EQ(Attempt("count(*)"), "0");
    }
    // A body that does not parse gets 400, while a well-formed one with a bad token gets 500 and a
    // message.
    EXPECT_EQ(Call(*srv, "POST", "enroll", token, "{oops").status, 400);
    auto enrolled = Call(*srv, "POST", "enroll", token, R"({"jadwal_id":"j-1","token":"ABCDE"})");
    ASSERT_EQ(enrolled.status, 200) << enrolled.body;
    // Reads as status 0, the schedule's one bank, the token typed in, and part 1.
    EXPECT_EQ(Attempt("status_ujian || '/' || banksoal_id || '/' || token || '/' || last_part"),
              "0/b-1/ABCDE/1");
    // Again, even with a wrong token: the attempt stands, no second one.
    auto again = Call(*srv, "POST", "enroll", token, R"({"jadwal_id":"j-1","token":"WRONG"})");
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(Attempt("count(*)"), "1");
    auto own = list();
    ASSERT_EQ(own.size(), 1u);
    // The list now reports the participant's own attempt, where the same schedule had active =
    // false before enrolment.
    EXPECT_EQ(own[0].at("active"), true);
    EXPECT_EQ(own[0].at("status"), 0);

    // Before the start: no permission to start is left behind.
    auto early = Call(*srv, "GET", "inquiry", token);
    ASSERT_EQ(early.status, 200) << early.body;
    auto data = JsonOf(early).at("data");
    EXPECT_EQ(data.at("alias"), "Matematika");
    EXPECT_EQ(data.at("durasi"), 5400);
    EXPECT_EQ(data.at("status"), 0);
    EXPECT_EQ(data.at("can_start"), false);
    // Follows an inquiry that said can_start = false, and is refused even though the attempt
    // exists. A start needs an earlier inquiry made once the exam has begun.
    auto refused = Call(*srv, "GET", "start", token);
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(Message(refused), "Entry not found");

    MoveStart("j-1", -1);
    // This inquiry has to come before the start calls below, which rely on the permission it
    // leaves.
    auto ready = Call(*srv, "GET", "inquiry", token);
    ASSERT_EQ(ready.status, 200) << ready.body;
    EXPECT_EQ(JsonOf(ready).at("data").at("can_start"), true);

    // Paused, the attempt cannot start; resumed, it can.
    db_.Exec("UPDATE jadwals SET status_ujian = 8 WHERE id = 'j-1'");
    auto paused = Call(*srv, "GET", "start", token);
    EXPECT_EQ(paused.status, 500);
    EXPECT_EQ(Message(paused), "ujian tidak valid, atau ujian telah selesai dilaksanakan");
    // The refused start must leave the attempt as it was, or the start after resuming would not be
    // the first one.
    EXPECT_EQ(Attempt("status_ujian"), "0");
    db_.Exec("UPDATE jadwals SET status_ujian = 1 WHERE id = 'j-1'");
    ASSERT_EQ(Call(*srv, "GET", "start", token).status, 200);
    EXPECT_EQ(Attempt("status_ujian || '/' || sisa_waktu"), "1/5400");
    // Kept so that the real start time can be put back after the check of the second start.
    const std::string clock = Attempt("mulai_ujian_shadow");
    // Plants values a fresh start would not write, so any rewrite by the second call shows up in
    // the comparison.
    db_.Exec("UPDATE siswa_ujians SET mulai_ujian_shadow = '2000-01-01 00:00:00', sisa_waktu = 7");
    ASSERT_EQ(Call(*srv, "GET", "start", token).status, 200);
    EXPECT_EQ(Attempt("mulai_ujian_shadow || '/' || sisa_waktu"), "2000-01-01 00:00:00/7")
        << "a second start must not reset the clock";
    // Restores the true clock, so that the finish below meets an attempt begun moments ago and is
    // refused for being under 30 minutes.
    db_.Exec("UPDATE siswa_ujians SET mulai_ujian_shadow = '" + clock + "', sisa_waktu = 5400");

    auto finish = Call(*srv, "POST", "finish", token);
    EXPECT_EQ(finish.status, 500);
    EXPECT_EQ(Message(finish), "ujian tidak bisa diselesaikan, waktu pengerjaan belum 30 menit");
    EXPECT_EQ(Attempt("status_ujian"), "1");

    ASSERT_EQ(Call(*srv, "POST", "next-part", token).status, 200);
    // Moving on raises the part from 1 to 2 and opens a transition, whose start time is then no
    // longer 0.
    EXPECT_EQ(Attempt("last_part || '/' || transition_state"), "2/true");
    EXPECT_NE(Attempt("transition_start"), "0");
    // The last part: nothing moves on.
    ASSERT_EQ(Call(*srv, "POST", "next-part", token).status, 200);
    EXPECT_EQ(Attempt("last_part"), "2");
    ASSERT_EQ(Call(*srv, "POST", "release-transition", token).status, 200);
    // Releasing ends the transition and puts its start back to 0, but leaves the part where it is.
    EXPECT_EQ(Attempt("last_part || '/' || transition_state || '/' || transition_start"),
              "2/false/0");
}

// Who sees which schedule: the subject rule through any bank, the explicit
// list, groups with their direct sub-groups, the date, and the participant's
// own attempt, which is listed whatever the rules say. Read twice with the
// exam cache on, so the second list comes from the cached schedules.
TEST_F(UjianPesertaHttpTest, ListRules) {
    // One subject per way of deciding: a major that does not match, a religion that does, an empty
    // major list with a religion that does not, and a major list that is not JSON.
    Insert(db_, {MatpelRow{.id = "m-k", .kode_mapel = "K", .jurusan_id = R"(["k"])"},
                 MatpelRow{.id = "m-a", .kode_mapel = "A", .agama_id = "a"},
                 MatpelRow{.id = "m-z", .kode_mapel = "Z", .jurusan_id = "[]", .agama_id = "z"},
                 MatpelRow{.id = "m-bad", .kode_mapel = "X", .jurusan_id = "not json"}});
    // Each suffix ties a bank to its subject, so "k" gives b-k on m-k, and the cases below can
    // pick a rule by naming a bank.
    for (const std::string m : {"k", "a", "z", "bad"}) {
        Insert(
            db_,
            BanksoalRow{
                .id = "b-" + m, .kode_banksoal = "B-" + m, .matpel_id = "m-" + m, .author = "u"});
    }
    Insert(db_, {GroupRow{.id = "g-root", .name = "Kelas 9"},
                 GroupRow{.id = "g-child", .name = "9A", .parent_id = "g-root"},
                 GroupRow{.id = "g-other", .name = "Kelas 8"}});
    // The participant belongs to 9A alone. A schedule for Kelas 9 therefore reaches it through the
    // parent group, and one for Kelas 8 does not.
    Insert(db_, GroupMemberRow{.id = "gm", .group_id = "g-child", .student_id = kPid});
    struct Case {
        const char* id;
        std::string banks, participant;
        testsupport::Text group_ids;
        int status;
        bool listed;
    };
    // Some rows look alike and differ by what is inserted later. sp-listed gets an entry in the
    // explicit list and sp-not-listed does not. finished-attempt and yesterdays-attempt would be
    // open like major-open, so it is their attempts that hide them. second-bank-opens has a closed
    // bank, then one that does not exist, then an open one, so neither of the first two may end
    // the search.
    const std::vector<Case> cases = {
        {"major-open", R"(["b-1"])", "CP", std::nullopt, 1, true},
        {"major-closed", R"(["b-k"])", "CP", std::nullopt, 1, false},
        {"religion-open", R"(["b-a"])", "CP", std::nullopt, 1, true},
        {"religion-closed", R"(["b-z"])", "CP", std::nullopt, 1, false},
        {"second-bank-opens", R"(["b-z","b-missing","b-a"])", "CP", std::nullopt, 1, true},
        {"unreadable-majors", R"(["b-bad"])", "CP", std::nullopt, 1, true},
        {"unreadable-banks", "oops", "CP", std::nullopt, 1, false},
        {"sp-listed", R"(["b-1"])", "SP", std::nullopt, 1, true},
        {"sp-not-listed", R"(["b-1"])", "SP", std::nullopt, 1, false},
        {"cp-parent-group", R"(["b-1"])", "CP", R"(["g-root"])", 1, true},
        {"cp-own-group", R"(["b-1"])", "CP", R"(["g-child"])", 1, true},
        {"cp-other-group", R"(["b-1"])", "CP", R"(["g-other"])", 1, false},
        {"cp-empty-groups", R"(["b-1"])", "CP", R"([])", 1, true},
        {"inactive", R"(["b-1"])", "CP", std::nullopt, 0, false},
        {"paused", R"(["b-1"])", "CP", std::nullopt, 8, false},
        {"finished-attempt", R"(["b-1"])", "CP", std::nullopt, 1, false},
        {"yesterdays-attempt", R"(["b-1"])", "CP", std::nullopt, 1, false},
        {"own-attempt-closed-subject", R"(["b-k"])", "SP", std::nullopt, 1, true},
    };
    for (const auto& c : cases) {
        // An hour ahead is still today but outside the quarter of an hour for entering, so allow
        // can tell an own attempt from a schedule that is merely open.
        AddJadwal(c.id, 60, c.banks, c.participant, c.group_ids, c.status);
    }
    Insert(db_, JadwalPesertaRow{.id = "jp", .jadwal_id = "sp-listed", .peserta_id = kPid});
    auto attempt = [&](const std::string& jadwal, int status, const std::string& created) {
        Insert(db_, SiswaUjianRow{.id = "su-" + jadwal,
                                  .peserta_id = kPid,
                                  .jadwal_id = jadwal,
                                  .banksoal_id = "b-1",
                                  .status_ujian = status,
                                  .created_at = created,
                                  .updated_at = created});
    };
    attempt("finished-attempt", 3, testsupport::UtcFromNow({}));
    attempt("yesterdays-attempt", 0, testsupport::UtcFromNow(-24h));
    attempt("own-attempt-closed-subject", 0, testsupport::UtcFromNow({}));
    // Added with open rules and then moved back a day, so the date alone keeps it out of the list.
    AddJadwal("yesterday", 60);
    db_.Exec("UPDATE jadwals SET tanggal = '" + LocalStart(-24 * 60).first +
             "' WHERE id = 'yesterday'");

    ServerProcessPtr srv;
    // The server starts after all schedules and attempts are in place, so the two reads differ in
    // their source and not in the data.
    StartServer(srv, {{"SERVER_CACHE_IN_EXAM_ENABLE", "true"}});
    const std::string token = SignIn(*srv);
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read == 0 ? "from the database" : "from the exam cache");
        auto r = Call(*srv, "GET", "jadwal", token);
        ASSERT_EQ(r.status, 200) << r.body;
        std::map<std::string, boost::json::object> got;
        // Kept in a named variable because the loop walks an array inside it; a temporary could be
        // destroyed before the loop ran.
        const auto body = JsonOf(r);
        for (const auto& item : body.at("data").as_array()) {
            got[std::string(item.at("id").as_string())] = item.as_object();
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.id);
            // Checks absence as well as presence, so a rule that opens too much fails just like
            // one that opens too little.
            EXPECT_EQ(got.count(c.id), c.listed ? 1u : 0u);
        }
        EXPECT_EQ(got.count("yesterday"), 0u);
        // Fatal on purpose: got[...] on a missing key would insert an empty object, and the at()
        // calls after it would throw.
        ASSERT_EQ(got.count("own-attempt-closed-subject"), 1u);
        const auto& own = got["own-attempt-closed-subject"];
        EXPECT_EQ(own.at("active"), true);
        EXPECT_EQ(own.at("allow"), true) << "an own attempt may be entered an hour ahead";
        EXPECT_EQ(own.at("status"), 0);
        // Starts at the same time as the own attempt above, so the difference in allow comes from
        // the attempt.
        EXPECT_EQ(got["major-open"].at("allow"), false);
    }
    // Shows that the cached path really ran; without this, two reads from the database would pass
    // as well.
    EXPECT_NE((srv->Stdout() + srv->Stderr()).find("schedule-active from cache"),
              std::string::npos);
}

// Double clicks on one server meet the busy mark; two servers sharing the
// database meet the unique index. Either way one attempt is created and no
// request reports a failure other than the race.
TEST_F(UjianPesertaHttpTest, ConcurrentEnrolmentsGiveOneAttempt) {
    ServerProcessPtr a, b;
    StartServer(a);
    StartServer(b);
    // Signed in on one server but used on both, as the two work on the same database.
    const std::string token = SignIn(*a);
    AddJadwal("j-1", 5);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Empties the table so that every round races for the first attempt; otherwise later
        // rounds would find one already there and show nothing.
        db_.Exec("DELETE FROM siswa_ujians");
        // Sized before the threads start, so each one writes its own element without a lock and
        // the vector does not reallocate.
        std::vector<HttpReply> replies(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            // The index is captured by value because the loop goes on changing it while the
            // threads run; the rest is captured by reference and outlives the join.
            threads.emplace_back([&, i] {
                // Even indexes go to a and odd ones to b, so each server gets four requests at
                // about the same time.
                replies[i] = Call(i % 2 == 0 ? *a : *b, "POST", "enroll", token,
                                  R"({"jadwal_id":"j-1","token":"ABCDE"})");
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        int ok = 0;
        for (const auto& r : replies) {
            if (r.status == 200) {
                ++ok;
            } else {
                // A loser may see just the race message, so an error from the unique index must
                // not reach the participant in any other form.
                EXPECT_EQ(Message(r), kRace) << r.body;
            }
        }
        EXPECT_GE(ok, 2) << "each server lets at least one request through";
        EXPECT_EQ(Attempt("count(*)"), "1");
    }
}

}  // namespace
