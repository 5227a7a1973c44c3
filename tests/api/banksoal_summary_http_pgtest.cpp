// Bank summaries and question statistics over real HTTP against the real
// binary and database, on attempts, results and answer slots written straight
// into their tables.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"
#include "tests/support/xlsx_parts.hpp"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

using testsupport::BanksoalRow;
using testsupport::HasilUjianRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JadwalRow;
using testsupport::JawabanPesertaRow;
using testsupport::JsonOf;
using testsupport::MatpelRow;
using testsupport::SiswaUjianRow;
using testsupport::SoalRow;

// Seeds banks, attempts, results and answer slots directly, starts the server, then generates
// summaries over HTTP and compares replies, rows and the exported workbook with figures worked out
// by hand. The expected numbers all follow from the rows in SetUp, so changing a seed row moves
// them in several tests. Bank summaries are kept as one row per bank and renewed in place, while
// question statistics gain new rows on each generation. The workbook needs a bank summary to exist
// and reads the newest question statistics, so the tests generate both before they ask for it.
class SummaryHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser, {"u-guru", "Guru", "guru@sekolah.id", "OPRA"}});
        // One role gets each menu code there is and the other a single one, which
        // RoutesAndTheirGuards uses to tell allowed from refused.
        Q("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        Q("INSERT INTO role_menus (role_code, menu_code) VALUES ('OPRA', '0001A')");
        Insert(db_, MatpelRow{.id = "mp-1", .kode_mapel = "MTK", .nama = "Matematika"});
        // The three banks cover a known subject, a subject id without a row and no subject at all.
        // Their creation dates fall from b-1 to b-3, and the list test expects them newest first.
        Insert(db_, {Bank("b-1", "MTK 10/A", "mp-1", "2026-01-03"),
                     Bank("b-2", "IPA-1", "mp-gone", "2026-01-02"),
                     Bank("b-3", "BIO-1", std::nullopt, "2026-01-01")});
        // lama is the length of a schedule in seconds. Work time is that length minus the seconds
        // an attempt has left: 3600 - 600 = 3000, 3600 - 0 = 3600 and 1800 - 300 = 1500.
        Insert(db_, {JadwalRow{.id = "j-1", .alias = "j-1", .lama = 3600, .created_by = "u-evil"},
                     JadwalRow{.id = "j-2", .alias = "j-2", .lama = 1800, .created_by = "u-evil"}});
        // b-1: two attempts in j-1 (3000 s and 3600 s of work) and one of a
        // schedule that is gone; b-2: one attempt of 1500 s.
        Insert(db_,
               {Attempt("su-1", "p-1", "j-1", "b-1", 600), Attempt("su-2", "p-2", "j-1", "b-1", 0),
                Attempt("su-3", "p-3", "j-gone", "b-1", 100),
                Attempt("su-4", "p-1", "j-2", "b-2", 300)});
        // The last four numbers are the maximum, the final points, the automatic part and the
        // manual part. For h-1 the parts add up to the final 80, but for h-2 they give 50 against
        // 60, so the result and point figures cannot be mistaken for each other.
        Insert(db_, {Result("h-1", "su-1", "b-1", 100, 80, 70, 10),
                     Result("h-2", "su-2", "b-1", 100, 60, 50, 0),
                     Result("h-3", "su-4", "b-2", 40, 55.5, 20, 2.5)});
        // The types are deliberately not in creation order, so the workbook's order by type can be
        // told from the order by number.
        Insert(db_, {Question("s-1", 2, "a", 1), Question("s-2", 1, "b", 2),
                     Question("s-3", 1, "c", 3), Question("s-4", 5, "d", 4)});
        // s-1 four slots, s-2 one, s-3 two left empty, s-4 none; s-old is no
        // longer a question of the bank.
        // One by one: each is stamped with the time it was stored.
        for (const auto& slot :
             {Slot("a-1", "s-1", "p-1", true, true, 1), Slot("a-2", "s-1", "p-2", true, true, 2),
              Slot("a-3", "s-1", "p-3", true, false, 3), Slot("a-4", "s-1", "p-4", false, false, 4),
              Slot("a-5", "s-2", "p-1", true, true, 2.5),
              Slot("a-6", "s-3", "p-1", false, false, 0),
              Slot("a-7", "s-3", "p-2", false, false, 0),
              Slot("a-8", "s-old", "p-1", true, true, 1)}) {
            Insert(db_, slot);
        }

        StartServer();
        token_ = evil_ = Login("evil@sekolah.id");
        guru_ = Login("guru@sekolah.id");
    }

    // The subject is optional: std::nullopt stores NULL, as for b-3.
    static BanksoalRow Bank(const std::string& id,
                            const std::string& kode,
                            const testsupport::Text& matpel,
                            const std::string& created) {
        return {.id = id,
                .kode_banksoal = kode,
                .matpel_id = matpel,
                .author = "u-evil",
                .created_at = created};
    }

    // A finished attempt with sisa seconds left.
    static SiswaUjianRow Attempt(const std::string& id,
                                 const std::string& peserta,
                                 const std::string& jadwal,
                                 const std::string& bank,
                                 int sisa) {
        return {.id = id,
                .peserta_id = peserta,
                .jadwal_id = jadwal,
                .banksoal_id = bank,
                .status_ujian = 3,
                .sisa_waktu = sisa};
    }

    // Each result names the schedule j-1, even h-3, whose attempt was in j-2. The bank aggregates
    // do not depend on it, and the duration \"1h\" does not enter them either: work time is taken
    // from the attempts.
    static HasilUjianRow Result(const std::string& id,
                                const std::string& ujian,
                                const std::string& bank,
                                double max,
                                double point,
                                double autos,
                                double manual) {
        return {.id = id,
                .ujian_id = ujian,
                .banksoal_id = bank,
                .peserta_id = "p",
                .jadwal_id = "j-1",
                .check_point_max = max,
                .check_point = point,
                .check_point_auto = autos,
                .check_point_manual = manual,
                .duration = "1h"};
    }

    // Question number n of b-1.
    static SoalRow Question(const std::string& id, int type, const std::string& text, int n) {
        // n also becomes the last digit of the seconds, so it must be a single digit; creation
        // order then follows the question number.
        return {.id = id,
                .banksoal_id = "b-1",
                .tipe_soal = type,
                .pertanyaan = text,
                .sequence = n,
                .created_at = "2026-01-01 08:00:0" + std::to_string(n)};
    }

    // A scored slot of b-1 in j-1.
    static JawabanPesertaRow Slot(const std::string& id,
                                  const std::string& soal,
                                  const std::string& peserta,
                                  bool answered,
                                  bool correct,
                                  double point) {
        // PostgreSQL reads the text \"now\" as the start time of the current transaction, so slots
        // stored one at a time get rising times. checked is true for each slot, answered or not.
        return {.id = id,
                .banksoal_id = "b-1",
                .soal_id = soal,
                .peserta_id = peserta,
                .jadwal_id = "j-1",
                .iscorrect = correct,
                .answered = answered,
                .checked = true,
                .point = point,
                .created_at = "now"};
    }

    // Gives back its own copy, so a test can hold references into it after the parsed reply is
    // gone.
    bj::value Data(const HttpReply& r) {
        EXPECT_EQ(r.status, 200) << r.body;
        return JsonOf(r).at("data");
    }

    std::string evil_, guru_;
};

// A figure may arrive as a whole number or with decimals, 70 or 55.5, and Boost.JSON keeps those
// as different kinds. to_number accepts both, where as_double would throw on the first.
double Num(const bj::value& v) { return v.to_number<double>(); }

TEST_F(SummaryHttpTest, GenerateStoresTheAggregatesOfEachBank) {
    REQUIRE_PG(db_);
    // b-none has no bank row at all, and generating for it still succeeds and stores a summary.
    for (const char* id : {"b-1", "b-2", "b-none"}) {
        auto r = Call("POST", std::string("/api/v1/banksoal-summary/") + id);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(JsonOf(r).at("data"), "");
    }
    struct Want {
        const char* bank;
        std::map<std::string, double> figures;
    };
    // The sample form of the standard deviation, which divides by n - 1. The mean of 3000 and 3600
    // is 3300, each lies 300 away, and with n - 1 = 1 the result is the root of 180000, about
    // 424.26.
    const double ds_duration = std::sqrt(2 * 300.0 * 300.0);  // 3000 and 3600
    // For b-1 the attempt of the missing schedule counts in total_done and total_schedule but has
    // no length to compute a duration from, so the durations rest on two attempts. Results are 80
    // and 60: mean 70, each 10 away, root of 200. Points are automatic plus manual, 70 + 10 = 80
    // and 50 + 0 = 50: mean 65, each 15 away, root of 450.
    const std::vector<Want> wants = {
        {"b-1",
         {{"total_done", 3},
          {"total_schedule", 2},
          {"avg_duration", 3300},
          {"ds_duration", ds_duration},
          {"lowest_duration", 3000},
          {"highest_duration", 3600},
          {"avg_result", 70},
          {"ds_result", std::sqrt(200.0)},
          {"lowest_result", 60},
          {"highest_result", 80},
          {"avg_point", 65},
          {"ds_point", std::sqrt(450.0)},
          {"max_point", 100},
          {"lowest_point", 50},
          {"highest_point", 80}}},
        // One attempt and one result: no spread, lowest and highest the mean.
        {"b-2",
         {{"total_done", 1},
          {"total_schedule", 1},
          {"avg_duration", 1500},
          {"ds_duration", 0},
          {"lowest_duration", 1500},
          {"highest_duration", 1500},
          {"avg_result", 55.5},
          {"ds_result", 0},
          {"lowest_result", 55.5},
          {"highest_result", 55.5},
          {"avg_point", 22.5},
          {"ds_point", 0},
          {"max_point", 40},
          {"lowest_point", 22.5},
          {"highest_point", 22.5}}},
        // No attempts nor results: every NULL aggregate is 0.
        {"b-none",
         {{"total_done", 0},
          {"total_schedule", 0},
          {"avg_duration", 0},
          {"ds_duration", 0},
          {"lowest_duration", 0},
          {"highest_duration", 0},
          {"avg_result", 0},
          {"ds_result", 0},
          {"lowest_result", 0},
          {"highest_result", 0},
          {"avg_point", 0},
          {"ds_point", 0},
          {"max_point", 0},
          {"lowest_point", 0},
          {"highest_point", 0}}},
    };
    for (const auto& w : wants) {
        SCOPED_TRACE(w.bank);
        auto d = Data(Call("GET", std::string("/api/v1/banksoal-summary/") + w.bank));
        const auto& sm = d.at("summary").as_object();
        EXPECT_EQ(sm.at("banksoal_id"), w.bank);
        // The 15 figures plus id and banksoal_id. A field added to the reply has to be added to
        // the table above too.
        EXPECT_EQ(sm.size(), 17u);
        for (const auto& [key, want] : w.figures) {
            // A tolerance is needed because roots and means may differ in their last digits after
            // passing through the database and JSON.
            EXPECT_NEAR(Num(sm.at(key)), want, 1e-9) << key;
        }
    }

    // Generating again keeps the row and its id, with the later time.
    const std::string id = Q("SELECT id FROM banksoal_summaries WHERE banksoal_id = 'b-1'");
    const std::string first_at =
        Q("SELECT created_at FROM banksoal_summaries WHERE banksoal_id = 'b-1'");
    // All 1800 seconds of j-2 are left, so the work time is 0. That makes it the new lowest
    // duration, raises the attempts to 4 and brings in a third schedule.
    Insert(db_, Attempt("su-5", "p-5", "j-2", "b-1", 1800));
    ASSERT_EQ(Call("POST", "/api/v1/banksoal-summary/b-1").status, 200);
    EXPECT_EQ(Q("SELECT count(*) FROM banksoal_summaries WHERE banksoal_id = 'b-1'"), "1");
    EXPECT_EQ(Q("SELECT id FROM banksoal_summaries WHERE banksoal_id = 'b-1'"), id);
    // Compares with the earlier time in SQL, so the texts are read as timestamps and not compared
    // letter by letter.
    EXPECT_EQ(Q("SELECT created_at > '" + first_at +
                "' FROM banksoal_summaries WHERE banksoal_id = 'b-1'"),
              "t");
    auto d = Data(Call("GET", "/api/v1/banksoal-summary/b-1"));
    EXPECT_EQ(d.at("summary").at("id").as_string(), id);
    EXPECT_EQ(d.at("summary").at("total_done"), 4);
    EXPECT_EQ(d.at("summary").at("total_schedule"), 3);
    EXPECT_EQ(d.at("summary").at("lowest_duration"), 0);

    // Generations that race still leave one row.
    std::vector<std::thread> racers;
    std::atomic<int> ok{0};
    // b-3 has no summary yet, so all eight requests compete to create the first row. Each of them
    // has to succeed, not just the one that gets there first.
    for (int i = 0; i < 8; ++i) {
        racers.emplace_back(
            [&] { ok += Call("POST", "/api/v1/banksoal-summary/b-3").status == 200 ? 1 : 0; });
    }
    // The lambdas use ok by reference, so the threads must be finished before it is read and
    // before it goes out of scope.
    for (auto& t : racers) {
        t.join();
    }
    EXPECT_EQ(ok.load(), 8);
    EXPECT_EQ(Q("SELECT count(*) FROM banksoal_summaries WHERE banksoal_id = 'b-3'"), "1");
}

// Unlike the bank summary, a second generation does not replace the first: both stay and can be
// told apart by their order.
TEST_F(SummaryHttpTest, QuestionStatisticsAppendARowPerQuestionEachTime) {
    REQUIRE_PG(db_);
    for (int round = 0; round < 2; ++round) {
        auto r = Call("POST", "/api/v1/soal-summary/b-1");
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(JsonOf(r).at("data"), "");
    }
    // Without answer slots nothing is written, and that is no failure.
    EXPECT_EQ(Call("POST", "/api/v1/soal-summary/b-none").status, 200);
    EXPECT_EQ(Q("SELECT count(*) FROM soal_summaries WHERE banksoal_id <> 'b-1'"), "0");

    auto d = Data(Call("GET", "/api/v1/banksoal-summary/b-1"));
    EXPECT_EQ(d.at("id"), "b-1");
    EXPECT_EQ(d.at("kode_banksoal"), "MTK 10/A");
    EXPECT_EQ(d.at("matpel_name"), "Matematika");
    const auto& soals = d.at("soals").as_array();
    // Four questions have slots, s-1, s-2, s-3 and s-old, and two rounds make 8 rows. s-4 has no
    // slot and gets no row, while s-old gets one from its slot alone.
    ASSERT_EQ(soals.size(), 8u);
    struct Want {
        std::int64_t done, void_, correct, wrong;
        double avg, ds, high, low;
    };
    // An unanswered slot counts as void and, being not correct, as wrong too: s-1 has one void
    // among its two wrong. Its points 1, 2, 3 and 4 have the mean 2.5 and squared distances of
    // 2.25 + 0.25 + 0.25 + 2.25 = 5, divided by n - 1 = 3. A single slot has a spread of 0.
    const std::map<std::string, Want> wants = {
        {"s-1", {4, 1, 2, 2, 2.5, std::sqrt(5.0 / 3.0), 4, 1}},
        {"s-2", {1, 0, 1, 0, 2.5, 0, 2.5, 2.5}},
        {"s-3", {2, 2, 0, 2, 0, 0, 0, 0}},
        {"s-old", {1, 0, 1, 0, 1, 0, 1, 1}},
    };
    std::map<std::string, int> seen;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < soals.size(); ++i) {
        const auto& s = soals[i].as_object();
        const std::string soal(s.at("soal_id").as_string());
        SCOPED_TRACE(soal);
        // Oldest first: the whole first generation before the second.
        EXPECT_EQ(seen[soal]++, i < 4 ? 0 : 1);
        ids.insert(std::string(s.at("id").as_string()));
        // Stops here on an unexpected question, as the lookup in the next line would throw.
        ASSERT_TRUE(wants.count(soal));
        const Want& w = wants.at(soal);
        EXPECT_EQ(s.at("banksoal_id"), "b-1");
        EXPECT_EQ(s.at("total_done"), w.done);
        EXPECT_EQ(s.at("total_void"), w.void_);
        EXPECT_EQ(s.at("total_correct"), w.correct);
        EXPECT_EQ(s.at("total_wrong"), w.wrong);
        EXPECT_NEAR(Num(s.at("avg_point")), w.avg, 1e-9);
        EXPECT_NEAR(Num(s.at("ds_point")), w.ds, 1e-9);
        EXPECT_NEAR(Num(s.at("highest_point")), w.high, 1e-9);
        EXPECT_NEAR(Num(s.at("lowest_point")), w.low, 1e-9);
        EXPECT_EQ(s.at("addons"), "");
        EXPECT_EQ(s.size(), 12u);
    }
    // No id occurs twice, so the second round added rows of its own.
    EXPECT_EQ(ids.size(), 8u);
}

TEST_F(SummaryHttpTest, ListFlagsGeneratedBanks) {
    REQUIRE_PG(db_);
    // Only b-2 is generated, which leaves the other two to show what a bank without a summary
    // looks like.
    ASSERT_EQ(Call("POST", "/api/v1/banksoal-summary/b-2").status, 200);
    auto page = Data(Call("GET", "/api/v1/banksoal-summary"));
    EXPECT_EQ(page.at("per_page"), 35);
    EXPECT_EQ(page.at("current_page"), 1);
    EXPECT_EQ(page.at("total"), 3);
    const auto& rows = page.at("data").as_array();
    ASSERT_EQ(rows.size(), 3u);
    struct Want {
        const char* id;
        const char* matpel_id;
        const char* matpel_name;
        bool generated;
    };
    // With the subject row missing, b-2 keeps its subject id and only the name is empty. For b-3
    // the NULL subject turns into two empty strings.
    const Want wants[] = {
        {"b-1", "mp-1", "Matematika", false}, {"b-2", "mp-gone", "", true}, {"b-3", "", "", false}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(wants[i].id);
        const auto& row = rows[i].as_object();
        EXPECT_EQ(row.at("id"), wants[i].id);
        EXPECT_EQ(row.at("matpel_id"), wants[i].matpel_id);
        EXPECT_EQ(row.at("matpel_name"), wants[i].matpel_name);
        EXPECT_EQ(row.at("is_generated"), wants[i].generated);
        // The list leaves the question statistics out as null; the detail route gives an array,
        // even an empty one.
        EXPECT_TRUE(row.at("soals").is_null());
        // A bank without a summary still carries a summary object, with zero figures and an empty
        // id. For b-2 the 1 is its single attempt.
        EXPECT_EQ(row.at("summary").at("total_done"), wants[i].generated ? 1 : 0);
        EXPECT_EQ(row.at("summary").at("id").as_string().empty(), !wants[i].generated);
    }
    // Keys in their declared order.
    std::vector<std::string> keys;
    // Boost.JSON objects keep the order in which keys were read, so this is the order of the
    // reply's text.
    for (const auto& kv : rows[0].as_object()) {
        keys.emplace_back(kv.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kode_banksoal", "matpel_id", "matpel_name",
                                              "is_generated", "summary", "soals"}));

    struct Query {
        const char* query;
        std::int64_t per_page, current_page, total;
        std::vector<std::string> ids;
    };
    // With two rows to a page, the second page of three banks holds just b-3. The code filter
    // matches a part of the code, IPA in IPA-1. A page number too large for the type is held at
    // 2147483647, and the total still counts the matching banks.
    const std::vector<Query> queries = {
        {"?perPage=2&page=2", 2, 2, 3, {"b-3"}},
        {"?code=IPA", 35, 1, 1, {"b-2"}},
        {"?matpelId=mp-1", 35, 1, 1, {"b-1"}},
        {"?authorId=u-nobody", 35, 1, 0, {}},
        // Not a number: 0, which the bank page reads as its default.
        {"?perPage=abc&page=x", 35, 1, 3, {"b-1", "b-2", "b-3"}},
        // Beyond any page: the last possible page, empty.
        {"?page=99999999999999999999", 35, 2147483647, 3, {}},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.query);
        auto p = Data(Call("GET", std::string("/api/v1/banksoal-summary") + q.query));
        EXPECT_EQ(p.at("per_page"), q.per_page);
        EXPECT_EQ(p.at("current_page"), q.current_page);
        EXPECT_EQ(p.at("total"), q.total);
        std::vector<std::string> got;
        for (const auto& row : p.at("data").as_array()) {
            got.emplace_back(row.at("id").as_string());
        }
        EXPECT_EQ(got, q.ids);
        EXPECT_TRUE(p.at("data").is_array());
    }
}

// Each route is called without a token, with a broken one and with a valid one of the weaker role,
// which keeps the answers 401, 400 and 403 apart.
TEST_F(SummaryHttpTest, RoutesAndTheirGuards) {
    REQUIRE_PG(db_);
    struct Route {
        const char* method;
        const char* path;
        int guru_status;  // a role with none of the summary codes
    };
    // Generating question statistics asks only for a login, hence the one 200. b-2 has no answer
    // slots, so that call writes nothing.
    const Route routes[] = {
        {"GET", "/api/v1/banksoal-summary", 403},
        {"GET", "/api/v1/banksoal-summary/b-2", 403},
        {"POST", "/api/v1/banksoal-summary/b-2", 403},
        {"GET", "/api/v1/banksoal-summary/b-2/excel", 403},
        {"POST", "/api/v1/soal-summary/b-2", 200},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        auto anon = Http(r.method, srv_->Url(r.path));
        EXPECT_EQ(anon.status, 401);
        EXPECT_EQ(testsupport::Message(anon), "unauthenticated");
        EXPECT_EQ(Call(r.method, r.path, "", "not-a-token").status, 400);
        EXPECT_EQ(Call(r.method, r.path, "", guru_).status, r.guru_status);
    }
    // The guarded POST is among the calls above, so an empty table shows that the refusals came
    // before any work was done.
    EXPECT_EQ(Q("SELECT count(*) FROM banksoal_summaries"), "0");

    // The detail of an unknown bank is empty, not refused.
    auto d = Data(Call("GET", "/api/v1/banksoal-summary/b-none"));
    EXPECT_EQ(d.at("id"), "");
    EXPECT_EQ(d.at("kode_banksoal"), "");
    EXPECT_EQ(d.at("summary").at("total_done"), 0);
    // An empty array and not null, so a client can walk through it without a special case.
    EXPECT_EQ(d.at("soals"), bj::array());
}

TEST_F(SummaryHttpTest, WorkbookOfTheNewestStatistics) {
    REQUIRE_PG(db_);
    // The three refusals: no bank, no subject, never generated.
    ASSERT_EQ(Call("POST", "/api/v1/banksoal-summary/b-2").status, 200);
    for (const char* id : {"b-none", "b-2", "b-1"}) {
        SCOPED_TRACE(id);
        auto r = Call("GET", std::string("/api/v1/banksoal-summary/") + id + "/excel");
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(testsupport::Message(r), testsupport::kNotFound);
    }
    ASSERT_EQ(Call("POST", "/api/v1/banksoal-summary/b-1").status, 200);
    ASSERT_EQ(Call("POST", "/api/v1/soal-summary/b-1").status, 200);
    // A later answer changes s-2; only its newest row counts.
    Insert(db_, Slot("a-9", "s-2", "p-2", true, false, 0.5));
    ASSERT_EQ(Call("POST", "/api/v1/soal-summary/b-1").status, 200);

    auto r = Call("GET", "/api/v1/banksoal-summary/b-1/excel");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string url(JsonOf(r).at("data").as_string());
    const std::string marker = "/wormhole/";
    ASSERT_NE(url.find(marker), std::string::npos) << url;
    // Everything after the marker is the path below the storage folder, and the same path is used
    // on disk and in the public address.
    const std::string rel = url.substr(url.find(marker) + marker.size());
    // The code \"MTK 10/A\" is put into lower case with hyphens for the space and the slash. Left
    // alone, the slash would split the file name into a folder and a file.
    EXPECT_EQ(rel.rfind("excel-output/mtk-10-a-", 0), 0u) << rel;
    const std::string path = srv_->StoragePath() + "/" + rel;
    ASSERT_TRUE(fs::exists(path)) << path;
    auto served = Http("GET", srv_->Url("/wormhole/" + rel));
    EXPECT_EQ(served.status, 200);
    // The size on disk is compared with the body served, so a download cut short would show.
    EXPECT_EQ(served.body.size(), fs::file_size(path));

    auto sheet = testsupport::ReadXlsxSheet(path);
    EXPECT_EQ(sheet.cells["B4"].value, "MTK 10/A");
    EXPECT_EQ(sheet.cells["B5"].value, "Matematika");
    EXPECT_EQ(sheet.cells["B7"].value, "3 kali");
    // The mean work time of 3300 seconds in minutes: 3300 / 60 = 55.
    EXPECT_EQ(sheet.cells["B9"].value, "55.00 menit");
    // The bank's questions in type order, then by creation; s-old is not one.
    const std::vector<std::vector<std::string>> rows = {
        {"Pilihan ganda", "2 kali", "0", "1", "1", "1.50", "2.50", "0.50", "1.41", "0.50", "Sedang",
         "1.00", "Baik", "1."},
        {"Pilihan ganda", "2 kali", "2", "0", "2", "0.00", "0.00", "0.00", "0.00", "0.00", "Sulit",
         "0.00", "Kurang", "2."},
        {"Esay", "4 kali", "1", "2", "2", "2.50", "4.00", "1.00", "1.29", "0.50", "Sedang", "0.75",
         "Baik", "3."},
        {"Menjodohkan", "0 kali", "0", "0", "0", "0.00", "0.00", "0.00", "0.00", "0.00", "Sulit",
         "0.00", "Kurang", "4."},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t c = 0; c < 14; ++c) {
            // The 14 columns run from A to N, so one letter is enough. The first question stands
            // in row 23 and the fourth in row 26.
            const std::string ref =
                std::string(1, static_cast<char>('A' + c)) + std::to_string(23 + i);
            SCOPED_TRACE(ref);
            EXPECT_EQ(sheet.cells[ref].value, rows[i][c]);
            // In a workbook \"s\" marks a shared string. The figures are stored as text as well,
            // which keeps \"1.50\" from being shown as 1.5.
            EXPECT_EQ(sheet.cells[ref].type, "s");
        }
    }
    // The row after the fourth question has to be empty; a line for s-old would appear here.
    EXPECT_FALSE(sheet.cells.count("A27"));
    EXPECT_TRUE(sheet.merges.count("F21:H21"));

    // Opens the same file with a second reader, openpyxl, so the result does not rest on the
    // test's own parser alone. It expects one sheet ending at row 26, with K23 the level of s-2
    // and M25 the rating of s-1.
    auto dump = testsupport::OpenpyxlDump(
        path,
        "ws = wb['Summary']\n"
        "print(len(wb.sheetnames), ws.max_row, ws['K23'].value, ws['M25'].value)\n");
    EXPECT_EQ(dump, "1 26 Sedang Baik\nexit=0");
}

}  // namespace
