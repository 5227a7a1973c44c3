// Essay correction over real HTTP against the real binary and database: the
// corrector's bank list, the answer page, awarding points and its races.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "internal/http/web.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

namespace bj = boost::json;

using testsupport::BanksoalRow;
using testsupport::CompetenceItemRow;
using testsupport::CompetenceRow;
using testsupport::HasilUjianRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JawabanPesertaRow;
using testsupport::JawabanSoalRow;
using testsupport::MatpelRow;
using testsupport::NullIfEmpty;
using testsupport::SiswaUjianRow;
using testsupport::SoalRow;

// Failed corrections answer with status 500 whatever the cause, so the tests compare these message
// texts to tell a repeated correction from a missing permission.
constexpr const char* kChecked = "jawaban peserta telah dicheck";
constexpr const char* kPermission = "Anda tidak diperbolehkan untuk melakukan aksi ini";

// Each test gets its own fixture: staff, three subjects, a loopback AI provider, the running
// server and a token per corrector. The helpers insert rows whose ids are built from their
// arguments, so a test can name a row again in SQL without keeping a handle to it.
class EvaluationHttpTest : public testsupport::HttpTest {
protected:
    // The order matters: the provider has to listen before its port can go into the environment,
    // the server reads that environment at start, and logging in needs the running server. A
    // failed ASSERT here makes gtest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        // The id u-lain matters, because the correctors list of m-2 names it; this user is the
        // stranger to m-1 in the permission checks.
        AddStaff({testsupport::kEvilUser,
                  testsupport::kEvalUser,
                  {"u-lain", "Lain", "lain@sekolah.id", "EVAL"}});
        // The cross join gives both roles every row of menus, so a refusal in these tests comes
        // from the subject's correctors and not from a missing menu entry.
        Q("INSERT INTO role_menus (role_code, menu_code) SELECT r, code FROM menus, "
          "(VALUES ('EVIL'), ('EVAL')) AS v(r)");
        // u-eval corrects m-1 only; "u-eva" must not match it by prefix.
        Insert(db_,
               {MatpelRow{.id = "m-1", .kode_mapel = "MTK", .correctors = R"(["u-eva","u-eval"])"},
                MatpelRow{.id = "m-2", .kode_mapel = "FIS", .correctors = R"(["u-lain"])"},
                MatpelRow{.id = "m-3", .kode_mapel = "BIO", .correctors = "not json"}});
        // The AI check goes to a provider on loopback that always proposes 0.75.
        web::Options o;
        o.network_threads = 1;
        o.worker_threads = 1;
        // Held in a member because the provider must still answer after SetUp returns, when a test
        // asks for the AI check.
        ai_ = std::make_unique<web::App>(o);
        // The content field is itself JSON packed into a string, hence the escaped quotes. Its
        // penjelasan comes back from the AI check as ai_opinion and its nilai_akhir as point.
        ai_->Add("POST", "/v1/chat/completions", {}, [](web::Request&, web::Response& res) {
            res.Json(200, R"({"choices":[{"message":{"role":"assistant","content":)"
                          R"("{\"penjelasan\":\"Cukup tepat\",\"nilai_akhir\":0.75}"}}]})");
        });
        // Port 0 lets the system pick a free port, so parallel runs do not collide; the port
        // really bound is returned and goes into the base URL below.
        auto ai_port = ai_->Start("127.0.0.1", "0");
        ASSERT_TRUE(ai_port.has_value());
        auto env = testsupport::DbEnv(db_.Part());
        env["OPEN_AI_ACTIVE"] = "true";
        env["OPEN_AI_ACCESS_KEY"] = "sk-test";
        // The base address ends in /v1/ and must agree with the route registered above,
        // /v1/chat/completions.
        env["OPEN_AI_BASE_URL"] = "http://127.0.0.1:" + std::to_string(*ai_port) + "/v1/";
        StartServer(env);
        evil_ = Login("evil@sekolah.id");
        eval_ = Login("eval@sekolah.id");
        lain_ = Login("lain@sekolah.id");
    }

    // The point is pasted in without quotes, so "0.5" is sent as a JSON number. A test that wants
    // a string there has to write its own body.
    HttpReply Correct(const std::string& token, const std::string& slot, const std::string& point) {
        return Call("POST", "/api/v1/evaluations",
                    R"({"id":")" + slot + R"(","point":)" + point + "}", token);
    }

    static std::string Message(const HttpReply& r) {
        return std::string(testsupport::JsonOf(r).at("message").as_string());
    }
    // Returns a value of its own. Callers that keep references into it must first store it in a
    // local, as the answer page test does with page.
    static bj::value Data(const HttpReply& r) { return testsupport::JsonOf(r).at("data"); }

    // An empty matpel or competence stands for no link. The percentages in persen are spread over
    // the maximum counts: esay over code02_max, setuju_tidak over code09_max.
    void Bank(const std::string& id,
              const std::string& matpel,
              const std::string& competence,
              const std::string& persen,
              int code02_max,
              int code09_max) {
        Insert(db_, BanksoalRow{.id = id,
                                .matpel_id = NullIfEmpty(matpel),
                                .competence_id = NullIfEmpty(competence),
                                .persen = persen,
                                .code02_max = code02_max,
                                .code09_max = code09_max});
    }
    // A question answered on paper, each later than the one before.
    void Soal(const std::string& id,
              const std::string& bank,
              int tipe,
              const std::string& supports = "{}",
              const std::string& item = "") {
        // The counter is shared with Slot and raised before use, so no two questions or slots of a
        // test have the same creation time and insertion order is creation order.
        Insert(db_, SoalRow{.id = id,
                            .banksoal_id = bank,
                            .tipe_soal = tipe,
                            .pertanyaan = "<p>Soal " + id + "</p>",
                            .competence_item_id = NullIfEmpty(item),
                            .layout = 0,
                            .paper_answer = true,
                            .supports = supports,
                            .created_at = testsupport::UtcFromNow(std::chrono::seconds(++seq_))});
    }
    // A finished (or running) attempt of participant p with its result.
    void Attempt(const std::string& p, const std::string& bank, int status = 3) {
        // Participant p1 on bank bk-1 gives su-p1-bk-1 and the result h-su-p1-bk-1. A second call
        // with the same pair would repeat both ids.
        std::string ujian = "su-" + p + "-" + bank;
        Insert(db_, SiswaUjianRow{.id = ujian,
                                  .peserta_id = p,
                                  .jadwal_id = "j-" + bank,
                                  .banksoal_id = bank,
                                  .status_ujian = status,
                                  .last_part = 0});
        // The starting figures agree with each other: 20 automatic points of 200 make a
        // check_point of 10 percent. A correction adds its points to the 20 before the percentage
        // is taken again.
        Insert(db_, HasilUjianRow{.id = "h-" + ujian,
                                  .ujian_id = ujian,
                                  .banksoal_id = bank,
                                  .peserta_id = p,
                                  .jadwal_id = "j-" + bank,
                                  .check_point_max = 200,
                                  .check_point = 10,
                                  .check_point_auto = 20});
    }
    // An answer slot to correct, each later than the one before.
    void Slot(const std::string& id,
              const std::string& p,
              const std::string& bank,
              const std::string& soal,
              const std::string& jawab,
              bool checked = false) {
        // A slot does not name its attempt; it shares participant, bank and schedule with it, so
        // Attempt needs the same p and bank. The fixed updated_at lets a test see that a
        // correction leaves that column alone.
        Insert(db_, JawabanPesertaRow{
                        .id = id,
                        .banksoal_id = bank,
                        .soal_id = soal,
                        .peserta_id = p,
                        .jadwal_id = "j-" + bank,
                        .jawab = jawab,
                        .answered = true,
                        .checked = checked,
                        .part = 0,
                        .paper_code = "PC-" + id,
                        .created_at = testsupport::UtcFromNow(std::chrono::seconds(++seq_)),
                        .updated_at = "2026-01-02 03:04:05"});
    }

    std::unique_ptr<web::App> ai_;
    std::string evil_, eval_, lain_;
    int seq_ = 0;
};

TEST_F(EvaluationHttpTest, BankListHoldsOnlyTheCorrectorsSubjects) {
    REQUIRE_PG(db_);
    Bank("bk-1", "m-1", "", "{}", 4, 2);
    Bank("bk-2", "m-2", "", "{}", 4, 2);
    Bank("bk-3", "m-3", "", "{}", 4, 2);  // correctors that do not read
    Bank("bk-4", "", "", "{}", 4, 2);     // no subject
    // Every bank has both an essay (type 2) and a statement question (type 9), so a bank missing
    // from a list is not missing for want of questions.
    for (const char* b : {"bk-1", "bk-2", "bk-3", "bk-4"}) {
        Soal(std::string("e-") + b, b, 2);
        Soal(std::string("s-") + b, b, 9);
    }
    for (const char* p : {"p1", "p2", "p3"}) {
        Attempt(p, "bk-1");
        Slot(std::string("a-") + p, p, "bk-1", "e-bk-1", "{}");
    }
    // An empty answer still waits for correction: this slot is the single one counted for type 9.
    Slot("a-p3-s", "p3", "bk-1", "s-bk-1", "");
    Slot("a-p3-done", "p3", "bk-1", "e-bk-1", "{}", true);  // already corrected
    Attempt("p4", "bk-1", 1);                               // still running
    Slot("a-p4", "p4", "bk-1", "e-bk-1", "{}");
    // Each of these banks has one waiting essay, so only the correctors of its subject can keep it
    // out of a corrector's list.
    for (const char* b : {"bk-2", "bk-3", "bk-4"}) {
        Attempt("p1", b);
        Slot(std::string("a-p1-") + b, "p1", b, std::string("e-") + b, "{}");
    }

    struct Case {
        const char* name;
        std::string token;
        std::string query;
        std::string want;
    };
    // For bk-1 the essay total is 3, from p1, p2 and p3; the slot already checked and the one of
    // the running attempt p4 do not count. A type that is not a number gives an empty list, not an
    // error.
    std::vector<Case> cases = {
        {"corrector, essays by default", eval_, "",
         R"([{"id":"bk-1","banksoal_code":"K-bk-1","total":3}])"},
        {"corrector, agree/disagree", eval_, "?ts=9",
         R"([{"id":"bk-1","banksoal_code":"K-bk-1","total":1}])"},
        {"not a number", eval_, "?ts=abc", "[]"},
        {"other corrector", lain_, "", R"([{"id":"bk-2","banksoal_code":"K-bk-2","total":1}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Call("GET", "/api/v1/evaluations" + c.query, "", c.token);
        ASSERT_EQ(r.status, 200) << r.body;
        // Boost.JSON compares objects without regard to key order, but arrays element by element
        // in order.
        EXPECT_EQ(Data(r), bj::parse(c.want));
    }
    // The head corrects every subject: every bank with waiting essays.
    auto r = Call("GET", "/api/v1/evaluations", "", evil_);
    ASSERT_EQ(r.status, 200) << r.body;
    std::vector<std::string> ids;
    // The local keeps the parsed list alive during the loop; iterating straight over
    // Data(r).as_array() would leave a dangling reference before C++23.
    auto list = Data(r);
    for (const auto& e : list.as_array()) {
        ids.emplace_back(e.at("id").as_string());
    }
    // Sorted first, because the order of the banks is not what this test checks.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"bk-1", "bk-2", "bk-3", "bk-4"}));
}

TEST_F(EvaluationHttpTest, AnswerPageShowsReferenceSimilarityAndImages) {
    REQUIRE_PG(db_);
    Bank("bk-1", "m-1", "", "{}", 4, 2);
    Soal("e-1", "bk-1", 2, R"({"REF_ESAY":"<p>night</p>"})");
    Soal("s-1", "bk-1", 9);
    // The statements are stored with b before a on purpose, so the check on the reference below
    // shows that they are put in order of id.
    Insert(db_, JawabanSoalRow{
                    .id = "o-1",
                    .soal_id = "s-1",
                    .text_jawaban = R"([{"id":"b","text":"Setuju dua"},{"id":"a","text":"Satu"}])",
                    .created_at = "now"});
    Attempt("p1", "bk-1");
    Slot("a-1", "p1", "bk-1", "e-1",
         R"({"text":" nacht ","images":[{"id":"img-1","text":"paper-answers/x.jpg"}]})");
    Slot("a-2", "p1", "bk-1", "s-1", R"({"a":"S","b":"TS"})");

    auto r = Call("GET", "/api/v1/evaluations/bk-1?qt=2", "", eval_);
    ASSERT_EQ(r.status, 200) << r.body;
    auto page = Data(r);
    EXPECT_EQ(page.at("total").as_int64(), 1);
    ASSERT_EQ(page.at("data").as_array().size(), 1u);
    const auto& e = page.at("data").as_array()[0];
    EXPECT_EQ(e.at("id").as_string(), "a-1");
    EXPECT_EQ(e.at("reference").as_string(), "<p>night</p>");
    // This is 100/7: night and nacht have seven different letter pairs between them and share one,
    // ht. Counting the tags of the reference or the blanks around the answer would give another
    // figure.
    EXPECT_DOUBLE_EQ(e.at("similar").as_double(), 14.285714285714285);
    EXPECT_TRUE(e.at("paper_answer").as_bool());
    EXPECT_EQ(e.at("paper_code").as_string(), "PC-a-1");
    EXPECT_EQ(e.at("paper_url").as_string(), "");
    // The answer arrives as JSON text inside a string, so it needs a second parse.
    auto jawab = bj::parse(std::string(e.at("jawab").as_string()));
    EXPECT_EQ(jawab.at("text").as_string(), " nacht ");
    const auto& img = jawab.at("images").as_array().at(0);
    EXPECT_EQ(img.at("id").as_string(), "img-1");
    std::string addr(img.at("text").as_string());
    // The stored path is relative and the page turns it into a full address. The server's port
    // varies by run, so only the start and the end are compared.
    EXPECT_EQ(addr.rfind("http://127.0.0.1:", 0), 0u) << addr;
    EXPECT_TRUE(addr.ends_with("/wormhole/paper-answers/x.jpg")) << addr;

    // Agree/disagree: the statements keyed by id, ascending.
    r = Call("GET", "/api/v1/evaluations/bk-1?qt=9", "", eval_);
    ASSERT_EQ(r.status, 200) << r.body;
    auto statements = Data(r);
    const auto& s = statements.at("data").as_array().at(0);
    // Compared as text and not as parsed JSON, since parsed objects would be equal in any key
    // order.
    EXPECT_EQ(s.at("reference").as_string(), R"({"a":"Satu","b":"Setuju dua"})");
    EXPECT_EQ(s.at("jawab").as_string(), R"({"a":"S","b":"TS"})");
    // to_number accepts a zero written as an integer, where as_double would throw.
    EXPECT_EQ(s.at("similar").to_number<double>(), 0);

    // No query: type 0, nothing waits.
    r = Call("GET", "/api/v1/evaluations/bk-1", "", eval_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Data(r).at("total").as_int64(), 0);
    EXPECT_TRUE(Data(r).at("data").as_array().empty());

    // Someone who does not correct the subject reads nothing of it.
    r = Call("GET", "/api/v1/evaluations/bk-1?qt=2", "", lain_);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(Message(r), kPermission);
}

TEST_F(EvaluationHttpTest, StoreAwardsTheQuestionsWeight) {
    REQUIRE_PG(db_);
    Insert(db_,
           CompetenceRow{.id = "c-1", .code = "K", .name = "Kompetensi", .created_by = "u-evil"});
    Insert(db_,
           CompetenceItemRow{
               .id = "ci-1", .competence_id = "c-1", .tipe_soal = 2, .code = "I", .point = 10});
    // This bank has no percentages; its weight comes from the competence item that the question
    // links to, 10 points.
    Bank("bk-c", "m-1", "c-1", "{}", 1, 0);
    Bank("bk-p", "m-1", "", R"({"esay":20,"setuju_tidak":30})", 4, 4);
    Bank("bk-0", "m-1", "", R"({"esay":20})", 0, 0);
    Soal("q-c", "bk-c", 2, "{}", "ci-1");
    Soal("q-e", "bk-p", 2);
    Soal("q-s", "bk-p", 9);
    Soal("q-0", "bk-0", 2);

    struct Case {
        const char* name;
        std::string bank, soal, point;
        double awarded;
        int code;  // the type whose point and correct count change
        bool correct;
    };
    // The award is point times weight. 20 over 4 gives 5; 30 over 4 gives 7 after dropping the
    // remainder, so 0.5 earns 3.5. A maximum of 0 gives weight 0, and the award of 0 then equals
    // the full weight, so it counts as correct.
    std::vector<Case> cases = {
        {"competence item of 10", "bk-c", "q-c", "1", 10, 2, true},
        {"20 percent over 4 essays", "bk-p", "q-e", "1", 5, 2, true},
        {"30 percent over 4 statements, remainder dropped", "bk-p", "q-s", "0.5", 3.5, 9, false},
        {"no weight counts as full", "bk-0", "q-0", "0.25", 0, 2, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new participant per case gives each a fresh result row, so the sums do not carry over.
        std::string p = "p" + std::to_string(++n);
        std::string slot = "a-" + p;
        Attempt(p, c.bank);
        Slot(slot, p, c.bank, c.soal, "{}");
        auto r = Correct(eval_, slot, c.point);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(Data(r), bj::value(""));

        char code[8];
        std::snprintf(code, sizeof code, "code%02d", c.code);
        std::string h = "h-su-" + p + "-" + c.bank;
        // Joining the columns with || turns the whole result into NULL if one of them is NULL, so
        // an unset column fails too. For an award of 3.5 the last figure is 23.5 / 200 * 100 =
        // 11.75.
        EXPECT_EQ(
            Q("SELECT check_point_manual || '|' || " + std::string(code) + "_point || '|' || " +
              code + "_correct || '|' || check_point FROM hasil_ujians WHERE id = '" + h + "'"),
            fmt::format("{}|{}|{}|{}", c.awarded, c.awarded, c.correct ? 1 : 0,
                        (20 + c.awarded) / 200 * 100));
        EXPECT_EQ(Q("SELECT checked || '|' || point || '|' || iscorrect || '|' || updated_at "
                    "FROM jawaban_pesertas WHERE id = '" +
                    slot + "'"),
                  fmt::format("true|{}|{}|2026-01-02 03:04:05", c.awarded, c.correct));
        EXPECT_EQ(Q("SELECT count(*) || '|' || min(corrected_by) || '|' || min(point) || '|' || "
                    "bool_and(ai_opinion IS NULL) FROM check_answers WHERE jawab_id = '" +
                    slot + "'"),
                  fmt::format("1|u-eval|{}|true", c.awarded));

        // Once corrected, never again; nothing changes.
        r = Correct(eval_, slot, "1");
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_EQ(Message(r), kChecked);
        EXPECT_EQ(Q("SELECT count(*) FROM check_answers WHERE jawab_id = '" + slot + "'"), "1");
    }
}

TEST_F(EvaluationHttpTest, StoreRefusesBadRequestsAndStrangers) {
    REQUIRE_PG(db_);
    Bank("bk-p", "m-1", "", R"({"esay":20})", 4, 0);
    Soal("q-e", "bk-p", 2);
    Attempt("p1", "bk-p");
    Slot("a-1", "p1", "bk-p", "q-e", "{}");

    // A point sent as a string is a malformed request, 400; a number outside 0 to 1 is well formed
    // but refused with 412 and an entry for the field.
    auto r = Call("POST", "/api/v1/evaluations", R"({"id":"a-1","point":"1"})", eval_);
    EXPECT_EQ(r.status, 400);
    for (const char* point : {"1.5", "-0.1"}) {
        SCOPED_TRACE(point);
        r = Correct(eval_, "a-1", point);
        EXPECT_EQ(r.status, 412) << r.body;
        EXPECT_TRUE(Data(r).as_object().contains("point")) << r.body;
    }
    r = Correct(lain_, "a-1", "1");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(Message(r), kPermission);
    r = Correct(eval_, "no-such-slot", "1");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(Message(r), "ujian tidak valid, atau ujian telah selesai dilaksanakan");
    // Checked after all the refusals together: none of them may have marked the slot, moved the
    // result or left a check_answers row.
    EXPECT_EQ(Q("SELECT checked::text FROM jawaban_pesertas WHERE id = 'a-1'"), "false");
    EXPECT_EQ(Q("SELECT check_point_manual FROM hasil_ujians"), "0");
    EXPECT_EQ(Q("SELECT count(*) FROM check_answers"), "0");

    // The AI check follows the corrector rule, stores the opinion and only
    // proposes the mark.
    r = Call("GET", "/api/v1/evaluations/a-1/ai-check", "", lain_);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(Message(r), kPermission);
    r = Call("GET", "/api/v1/evaluations/a-1/ai-check", "", eval_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Data(r), bj::parse(R"({"id":"a-1","ai_opinion":"Cukup tepat","point":0.75})"));
    // The opinion is stored, but the slot stays unchecked with 0 points, so the corrector can
    // still award a mark.
    EXPECT_EQ(Q("SELECT ai_opinion || '|' || checked || '|' || point FROM jawaban_pesertas "
                "WHERE id = 'a-1'"),
              "Cukup tepat|false|0");
}

TEST_F(EvaluationHttpTest, ConcurrentCorrectionsOfOneAttemptAddUp) {
    REQUIRE_PG(db_);
    Bank("bk-p", "m-1", "", R"({"esay":50})", 10, 0);  // weight 5
    Soal("q-e", "bk-p", 2);
    Attempt("p1", "bk-p");
    constexpr int kSlots = 50;
    // All slots belong to one participant and one bank, so every correction has to update the same
    // result row.
    for (int i = 0; i < kSlots; ++i) {
        Slot("a-" + std::to_string(i), "p1", "bk-p", "q-e", "{}");
    }
    std::atomic<int> ok{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kSlots; ++i) {
        workers.emplace_back([&, i] {
            // Even slots twice at once: exactly one of the two may count.
            int tries = i % 2 == 0 ? 2 : 1;
            std::vector<std::thread> twins;
            for (int k = 0; k < tries; ++k) {
                // The slot number is captured by value, because the loop variable changes while
                // the threads run; the counter is shared by reference and therefore atomic.
                twins.emplace_back([&, i] {
                    if (Correct(eval_, "a-" + std::to_string(i), "1").status == 200) {
                        ++ok;
                    }
                });
            }
            for (auto& t : twins) {
                t.join();
            }
        });
    }
    for (auto& t : workers) {
        t.join();
    }
    EXPECT_EQ(ok.load(), kSlots);
    // 50 corrections of weight 5 make 250. An update lost between two requests would leave less, a
    // twin counted twice would give more.
    EXPECT_EQ(Q("SELECT check_point_manual || '|' || code02_point || '|' || code02_correct "
                "FROM hasil_ujians"),
              "250|250|50");
    // Equal counts show that no slot was recorded twice.
    EXPECT_EQ(Q("SELECT count(*) || '|' || count(DISTINCT jawab_id) FROM check_answers"), "50|50");
}

}  // namespace
