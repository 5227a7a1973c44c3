// A participant who answers only some questions and finishes, over real HTTP
// against the real binary and database: the sheet starts the matching,
// ordering, checkbox and labelling slots filled, and the ones she never
// touched earn nothing, in the result row, the results workbook, the grade
// ledger and a regeneration alike.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "internal/util/timefmt.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"
#include "tests/support/workbook_inspect.hpp"

namespace {

using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JsonOf;

// Seeds one exam attempt by SQL, then drives it to a finished result through the API and compares
// every place the score shows up. SetUp inserts the bank, schedule and running attempt, starts the
// server, and signs in first a staff user and then the participant. The test opens the sheet,
// submits three of five questions by slot id and finishes. The same database check runs after the
// finish and again after regeneration, so both must agree. The workbook and the ledger come last,
// because they report the result those steps leave behind.
constexpr const char* kPid = "p-1";
constexpr const char* kGreen = "C7FFCC";
constexpr const char* kPink = "FFC7DE";

// "YYYY-MM-DD HH:MM:SS" in the server's local time, the given seconds ago.
std::string Ago(int seconds) {
    // Subtracts before formatting, so the seeded start lies in the past by the given seconds on
    // the clock the test process uses.
    return util::FormatDateTime(std::chrono::system_clock::now() - std::chrono::seconds(seconds));
}

class FinishUnansweredHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        REQUIRE_PG(db_);
        AddStaff({testsupport::kEvilUser});
        // Copies whatever codes the menus table holds, so no list of them has to be kept in step
        // here.
        Q("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        // The exam number and password must match the sign-in further down, and the exam number is
        // looked for again in workbook cell B10.
        Q("INSERT INTO pesertas (id, sesi, no_ujian, agama_id, jurusan_id, nama, password, "
          "status, antiblock) VALUES ('p-1', 1, 'U-012', 'a', 'j', 'Sari', 'pw-1', 1, false)");
        // Five questions of 20 points each, one per type. Untouched, the
        // checkbox row of "N" boxes matches its key's "N" cell, and the
        // dealt pairing or order of two items is right one time in two.
        Q("INSERT INTO banksoals (id, kode_banksoal, is_locked, sequence_type, matpel_id, "
          "author, persen, code01_max, code02_max, code03_max, code04_max, code05_max, "
          "code06_max, code07_max, code08_max, code09_max, code10_max, code11_max, code12_max, "
          "code13_max, code14_max, code15_max, code16_max) VALUES ('b1', 'IPA-1', false, 0, "
          "'m1', 'u-evil', '{\"pilihan_ganda\":20,\"menjodohkan\":20,\"mengurutkan\":20,"
          "\"matrix_checkbox\":20,\"image_labeling\":20}', 1,0,0,0,1,0,1,0,0,0,0,1,0,0,0,1)");
        struct Question {
            const char* id;
            int type;
            std::vector<std::pair<const char*, std::string>> options;  // id, text
        };
        // Option texts are pasted between single quotes in the SQL below without escaping, so they
        // must not contain one. For q5 each option is a left and right pair, for q7 and q12 one
        // option holds the whole key, and for q16 each option is one label with its pair_id.
        const std::vector<Question> questions = {
            {"q1", 1, {{"q1-a", "<p>4</p>"}, {"q1-b", "<p>5</p>"}}},
            {"q5",
             5,
             {{"q5-1", R"([["l1","Kucing"],["r1","Mengeong"]])"},
              {"q5-2", R"([["l2","Anjing"],["r2","Menggonggong"]])"}}},
            {"q7",
             7,
             {{"q7-k", R"({"0":{"id":"i1","text":"Pagi"},"1":{"id":"i2","text":"Malam"}})"}}},
            {"q12",
             12,
             {{"q12-k", R"({"x_size":2,"y_size":1,"data":{"0_0":{"id":"c1","text":"N",)"
                        R"("fillable":true},"0_1":{"id":"c2","text":"Y","fillable":true}}})"}}},
            {"q16",
             16,
             {{"q16-a", R"({"x":10,"y":20,"pair_id":"A","id":"pa","content":"Kepala"})"},
              {"q16-b", R"({"x":30,"y":40,"pair_id":"B","id":"pb","content":"Ekor"})"}}},
        };
        // One counter runs over questions and options alike, so each row gets its own created_at,
        // one second after the row before. The questions get 1, 4, 7, 9 and 11, which also become
        // their sequence: rising, but with gaps.
        int n = 0;
        for (const auto& q : questions) {
            ++n;
            Q("INSERT INTO soals (id, banksoal_id, tipe_soal, case_sensitive, pertanyaan, layout, "
              "absolute_eval, sequence, paper_answer, created_at) VALUES ('" +
              std::string(q.id) + "', 'b1', " + std::to_string(q.type) +
              ", false, '<p>Soal</p>', 1, false, " + std::to_string(n) +
              ", false, timestamp '2026-01-01 08:00:00' + interval '1 second' * " +
              std::to_string(n) + ")");
            for (const auto& [id, text] : q.options) {
                ++n;
                // The correct flag is true for q1-a alone. The other types carry their key inside
                // text_jawaban.
                Q("INSERT INTO jawaban_soals (id, soal_id, text_jawaban, correct, label_mark, "
                  "created_at) VALUES ('" +
                  std::string(id) + "', '" + q.id + "', '" + text + "', " +
                  (std::string(id) == "q1-a" ? "true" : "false") +
                  ", 'A', timestamp '2026-01-01 08:00:00' + interval '1 second' * " +
                  std::to_string(n) + ")");
            }
        }
        Q("INSERT INTO jadwals (id, banksoal_id, alias, tanggal, mulai, lama, min_test, "
          "status_ujian, sesi, transition_time, setting, mulai_sesi, view_result, participant, "
          "created_by) VALUES ('j-1', '[\"b1\"]', 'UH IPA', '2026-01-01', '07:00', 3600, 0, 1, "
          "1, 0, '{}', '{}', true, 'CP', 'u-evil')");
        // The attempt is written as already running, started 60 seconds ago, which spares the
        // enrolment steps. The start columns take local time from Ago while created_at and
        // updated_at take UTC, so keep the two clocks apart when editing.
        Q("INSERT INTO siswa_ujians (id, peserta_id, jadwal_id, banksoal_id, mulai_ujian, "
          "mulai_ujian_shadow, sisa_waktu, status_ujian, out_ujian_counter, last_part, "
          "transition_state, transition_start, created_at, updated_at) VALUES ('su-1', 'p-1', "
          "'j-1', 'b1', '" +
          Ago(60) + "', '" + Ago(60) +
          "', 3600, 1, 0, 1, false, 0, now() AT TIME ZONE 'UTC', now() AT TIME ZONE 'UTC')");
        // Started after the seeding, so the rows are in place before the first request.
        StartServer();
        token_ = Login(testsupport::kEvilUser.email);
        ASSERT_FALSE(token_.empty());
        // participant_ is still empty here, so this request and the sign-in after it go out
        // without a bearer token. Both name the same device_id.
        ASSERT_EQ(Participant("/api/v1/zux-browser/devices", R"({"device_id":"web-1"})").status,
                  200);
        auto r = Participant("/api/v1/token-peserta/generate",
                             R"({"no_ujian":"U-012","password":"pw-1","device_id":"web-1"})");
        ASSERT_EQ(r.status, 200) << r.body;
        // From here on Participant sends this token with each request.
        participant_ = {"Authorization: Bearer " +
                        std::string(JsonOf(r).at("data").at("token").as_string())};
    }

    HttpReply Participant(const std::string& path, const std::string& body) {
        // Works on a copy, so the stored headers keep just the bearer token and the plain GET for
        // the sheet can use them as they are.
        std::vector<std::string> headers = participant_;
        headers.push_back("Content-Type: application/json");
        return Http("POST", srv_->Url(path), headers, body);
    }

    // The stored slot of a question.
    std::string Slot(const std::string& soal, const std::string& column) {
        // There is no filter on the participant, so this relies on a single attempt in the
        // database. The column is pasted in as SQL and may be a whole expression; the cast then
        // binds to its last operand alone.
        return Q("SELECT " + column + "::text FROM jawaban_pesertas WHERE soal_id = '" + soal +
                 "'");
    }

    std::vector<std::string> participant_;
};

TEST_F(FinishUnansweredHttpTest, OnlyTheAnsweredQuestionsEarnPoints) {
    // SetUp adds no rows to jawaban_pesertas. The five slots counted next come from the server,
    // and their ids are needed for submitting, so the sheet has to be fetched first.
    auto sheet = Http("GET", srv_->Url("/api/v1/ujian-peserta/delta"), participant_);
    ASSERT_EQ(sheet.status, 200) << sheet.body;
    ASSERT_EQ(Q("SELECT count(*) FROM jawaban_pesertas"), "5");
    // The sheet starts these filled; she never touches q7 and q12.
    EXPECT_EQ(Slot("q12", "jawab"), R"({"0_0":"N","0_1":"N"})");
    // The dealt order can differ between runs, so the check is that the slot is filled, not what
    // it holds.
    EXPECT_NE(Slot("q7", "jawab"), "{}");
    // All three are fully right: q1-a is the flagged option, l1-r1 and l2-r2 are the stored pairs,
    // and labels A and B point to the options with those pair_id values.
    const std::vector<std::pair<const char*, const char*>> answers = {
        {"q1", "q1-a"},
        {"q5", R"([["l1","r1"],["l2","r2"]])"},
        {"q16", R"({"A":"q16-a","B":"q16-b"})"},
    };
    for (const auto& [soal, jawab] : answers) {
        SCOPED_TRACE(soal);
        // The id is that of the slot, not of the question, and jawab is sent as a string even when
        // its text is itself JSON.
        boost::json::object o{{"id", Slot(soal, "id")}, {"jawab", jawab}};
        auto r = Participant("/api/v1/ujian-peserta/submit", boost::json::serialize(o));
        ASSERT_EQ(r.status, 200) << r.body;
    }
    auto finished = Participant("/api/v1/ujian-peserta/finish", "{}");
    ASSERT_EQ(finished.status, 200) << finished.body;

    // The result row and the slots, after the finish and after regeneration.
    auto check = [&] {
        // Three right answers at 20 points make 60 of 100. The sheet's N, N agrees with the key N,
        // Y in one box, so any credit for it would push the total above 60. The query has no WHERE
        // and counts on one result row.
        EXPECT_EQ(Q("SELECT check_point_auto || ' ' || check_point_max || ' ' || check_point "
                    "FROM hasil_ujians"),
                  "60 100 60");
        // The four numbers are correct, wrong, points and void. An untouched question counts as
        // wrong and as void at once, hence "0 1 0 1".
        const std::vector<std::pair<const char*, const char*>> counters = {
            {"code01", "1 0 20 0"}, {"code05", "1 0 20 0"}, {"code07", "0 1 0 1"},
            {"code12", "0 1 0 1"},  {"code16", "1 0 20 0"},
        };
        for (const auto& [code, want] : counters) {
            SCOPED_TRACE(code);
            const std::string c = code;
            EXPECT_EQ(Q("SELECT " + c + "_correct || ' ' || " + c + "_wrong || ' ' || " + c +
                        "_point || ' ' || " + c + "_void FROM hasil_ujians"),
                      want);
        }
        for (const char* untouched : {"q7", "q12"}) {
            SCOPED_TRACE(untouched);
            // The slot ends up checked although it was not answered, so the zero is a settled
            // score and not one still waiting.
            EXPECT_EQ(Slot(untouched,
                           "point || ' ' || iscorrect || ' ' || answered || ' ' || "
                           "checked"),
                      "0 false false true");
        }
    };
    check();
    auto regenerated = Http("POST", srv_->Url("/api/v1/hasil-ujians/j-1/regenerate"),
                            {"Authorization: Bearer " + token_});
    ASSERT_EQ(regenerated.status, 200) << regenerated.body;
    // Repeats the same expectations, so a regeneration that scored the prefilled slots would show
    // up here.
    check();

    // The results workbook, one column per question by type: the answered
    // ones green with their points, the untouched ones pink at 0.
    auto excel = Call("GET", "/api/v1/hasil-ujians/excel?jadwal_id=j-1&excel_type=1");
    ASSERT_EQ(excel.status, 200) << excel.body;
    const std::string url(JsonOf(excel).at("data").as_string());
    const auto at = url.find("/wormhole/");
    ASSERT_NE(at, std::string::npos) << url;
    // The part of the URL after "/wormhole/" is taken as a path below the storage directory, and
    // the workbook is opened from disk there.
    auto book = testsupport::InspectWorkbook(srv_->StoragePath() + "/" +
                                             url.substr(at + std::string("/wormhole/").size()));
    ASSERT_TRUE(book.has_value());
    const auto& s = book->sheets.at(0);
    struct Cell {
        const char *ref, *value, *fill;
    };
    // G to K follow the type order 1, 5, 7, 12, 16, so the points read 20, 20, 0, 0, 20 and add up
    // to the 60 in D10. The first three cells must have no fill.
    for (const Cell& c : std::vector<Cell>{{"B10", "U-012", ""},
                                           {"D10", "60", ""},
                                           {"E10", "100", ""},
                                           {"G10", "20", kGreen},
                                           {"H10", "20", kGreen},
                                           {"I10", "0", kPink},
                                           {"J10", "0", kPink},
                                           {"K10", "20", kGreen}}) {
        SCOPED_TRACE(c.ref);
        EXPECT_EQ(s.At(c.ref).value, c.value);
        EXPECT_EQ(s.At(c.ref).fill, c.fill);
    }

    // The grade ledger reads the same result.
    auto ledger = Call("GET", "/api/v1/ledger-pesertas");
    ASSERT_EQ(ledger.status, 200) << ledger.body;
    // Kept in a named variable because rows and results below are references into it.
    const boost::json::value page = JsonOf(ledger);
    const auto& rows = page.at("data").at("data").as_array();
    ASSERT_EQ(rows.size(), 1u);
    const auto& results = rows[0].at("results").as_array();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].at("check_point"), 60);
    EXPECT_EQ(results[0].at("check_point_auto"), 60);
    EXPECT_EQ(results[0].at("check_point_max"), 100);
}

}  // namespace
