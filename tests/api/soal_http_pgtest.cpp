// Questions over real HTTP against the real binary and database: the refusals
// of create, every type through create, list, reload, edit, next, sequence and
// delete, the trash lines of answered questions, option ids of other
// questions, the list's pages and lock, and the author rule.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dto/soal.hpp"
#include "internal/util/json.hpp"
#include "internal/util/record.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"
#include "tests/support/soal_fixtures.hpp"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

using testsupport::BanksoalRow;
using testsupport::HttpReply;
using testsupport::JawabanPesertaRow;
using testsupport::kNotFound;
using testsupport::kPermission;
using testsupport::Message;
using testsupport::SoalRow;

// Answered both for a create in an unknown bank and for an update of an unknown question.
constexpr const char* kNoBank = "banksoal tidak ditemukan";

// A type 1 body with the given options (id, correct, text).
std::string SingleChoice(const std::string& question,
                         const std::vector<std::tuple<std::string, bool, std::string>>& options) {
    dto::CreateSoalReq r;
    r.tipe_soal = 1;
    r.tipe_soal_1.question = question;
    // The option list is optional and has to be given a value before the loop can push into it;
    // with no options passed it stays an empty list rather than an absent one.
    r.tipe_soal_1.options.emplace();
    for (const auto& [id, correct, text] : options) {
        r.tipe_soal_1.options->push_back({id, correct, text});
    }
    return util::json::ToJson(r);
}

// Runs each test against a server with two staff logins: evil, who owns bank b1 and whose token is
// the default, and eval, who serves the author rule.
class SoalHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser, testsupport::kEvalUser});
        LoadRoles();
        Bank("b1", "u-evil");
        auto env = testsupport::DbEnv(db_.Part());
        // Fixes the base address, so the links that replace the placeholder in questions can be
        // compared word for word.
        env["SERVER_ASSET_URL"] = testsupport::kBaseUrl;
        StartServer(env);
        // Call uses token_ unless another token is passed, so requests go out as evil by default.
        token_ = evil_ = Login("evil@sekolah.id");
        eval_ = Login("eval@sekolah.id");
    }

    // The author decides who may change the bank's questions, and the lock decides whether they
    // can be listed.
    void Bank(const std::string& id, const std::string& author, bool locked = false) {
        Insert(db_,
               BanksoalRow{.id = id, .author = author, .is_locked = locked, .created_at = "now"});
    }

    // Answers the envelope's data, or a null value when the body is not a JSON object; the failed
    // expectation is recorded and the test runs on.
    bj::value Data(const HttpReply& r) {
        auto v = util::json::Parse(r.body);
        EXPECT_TRUE(v && v->is_object()) << r.body;
        return v && v->is_object() ? v->at("data") : bj::value();
    }

    // Creates a question in the bank and answers its id (the newest).
    std::string Create(const std::string& bank, const std::string& body) {
        auto r = Call("POST", "/api/v1/soals?banksoal_id=" + bank, body);
        EXPECT_EQ(r.status, 200) << r.body;
        // Takes the newest question of the bank, so the call must really have stored one;
        // otherwise the id of an earlier question, or none, comes back.
        return db_.Exec("SELECT id FROM soals WHERE banksoal_id = '" + bank +
                        "' ORDER BY created_at DESC LIMIT 1");
    }

    // The reloaded editor record's JSON.
    std::string Reverse(const std::string& id) {
        auto r = Call("GET", "/api/v1/soals/" + id + "/reverse");
        EXPECT_EQ(r.status, 200) << r.body;
        return bj::serialize(Data(r));
    }

    // Lists the option rows as "id=text" in creation order, such as "e-a=a;e-b=b". string_agg over
    // no rows is null, which coalesce turns into an empty string.
    std::string Rows(const std::string& soal) {
        return db_.Exec(
            "SELECT coalesce(string_agg(id || '=' || text_jawaban, ';' ORDER BY created_at), '') "
            "FROM jawaban_soals WHERE soal_id = '" +
            soal + "'");
    }

    // Stores a participant's answer to the question directly. The bank is a separate argument
    // because a question counts as used only through answers of its own bank.
    void Answer(const std::string& bank, const std::string& soal) {
        Insert(db_, JawabanPesertaRow{.banksoal_id = bank,
                                      .soal_id = soal,
                                      .peserta_id = "p1",
                                      .jadwal_id = "j1",
                                      .answered = true});
    }

    // Every trash line written so far.
    std::vector<std::string> TrashLines() {
        std::vector<std::string> out;
        const fs::path dir = fs::path(srv_->StoragePath()) / "violation";
        std::error_code ec;
        // With the error code a directory that does not exist yet gives an empty walk instead of
        // an exception. Files come in no set order, so a test that indexes the lines relies on
        // them sharing one file.
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            std::ifstream in(e.path());
            for (std::string line; std::getline(in, line);) {
                out.push_back(line);
            }
        }
        return out;
    }

    // The trash lines once `changes` trash steps (one per changing call)
    // have ended, so a line that must not come has had its chance.
    std::vector<std::string> WaitTrash(std::size_t changes) {
        EXPECT_EQ(srv_->WaitTrashSettled(changes), changes);
        return TrashLines();
    }

    std::string evil_, eval_;
};

TEST_F(SoalHttpTest, CreateRefusalsStoreNothing) {
    REQUIRE_PG(db_);
    // A valid body, so that the rows using it can only be refused for their bank.
    const std::string good = SingleChoice("q", {{"", true, "a"}});
    struct Case {
        const char* name;
        std::string path, body;
        int status;
        std::string message;  // "" for a reply without envelope
    };
    const std::vector<Case> cases = {
        {"no bank", "/api/v1/soals", good, 400, "banksoal_id required"},
        {"empty bank", "/api/v1/soals?banksoal_id=", good, 400, "banksoal_id required"},
        {"no correct option", "/api/v1/soals?banksoal_id=b1",
         SingleChoice("q", {{"", false, "a"}, {"", false, "b"}}), 400,
         "soal pilihan ganda wajib memiliki 1 opsi yang benar"},
        {"no options", "/api/v1/soals?banksoal_id=b1", R"({"tipe_soal":1})", 400,
         "soal pilihan ganda wajib memiliki 1 opsi yang benar"},
        {"multiple choice without a right one", "/api/v1/soals?banksoal_id=b1",
         R"({"tipe_soal":4,"tipe_soal_4":{"question":"q","options":[{"is_correct":false}]}})", 400,
         "soal pilihan ganda kompleks wajib memiliki 1 atau lebih opsi yang benar"},
        {"unknown bank", "/api/v1/soals?banksoal_id=nope", good, 400, kNoBank},
        {"type 15", "/api/v1/soals?banksoal_id=b1", R"({"tipe_soal":15})", 200, "success"},
        {"unknown type", "/api/v1/soals?banksoal_id=b1", R"({"tipe_soal":17})", 200, "success"},
    };
    // Types 15 and 17 answer success here, so the status alone does not show whether anything was
    // stored; the counts at the end do.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Call("POST", c.path, c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(Message(r), c.message);
    }
    // An unreadable body names what the reader stumbled on.
    auto bad = Call("POST", "/api/v1/soals?banksoal_id=b1", "{not json");
    EXPECT_EQ(bad.status, 400);
    EXPECT_FALSE(Message(bad).empty());
    EXPECT_EQ(Call("GET", "/api/v1/soals").status, 400);
    EXPECT_EQ(Message(Call("GET", "/api/v1/soals")), "banksoal_id required");
    // Covers the refused calls and the two successful ones alike: no question and no option row
    // may remain.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM soals"), "0");
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM jawaban_soals"), "0");
}

// Takes one question of every fixture through its whole life. The steps build on each other: the
// ids come from the list, and the sequences set in the middle are checked again after the edits.
TEST_F(SoalHttpTest, EveryTypeThroughCreateListReloadEditNextSequenceDelete) {
    REQUIRE_PG(db_);
    const auto fixtures = testsupport::SoalFixtures();
    for (const auto& f : fixtures) {
        SCOPED_TRACE("create type " + std::to_string(f.type));
        auto r = Call("POST", "/api/v1/soals?banksoal_id=b1", util::json::ToJson(f.in));
        // Fatal, because the checks below match the fixtures to the listed questions by index.
        ASSERT_EQ(r.status, 200) << r.body;
    }
    // Asks for 100 a page so that everything arrives at once and the usual page size of 35 cannot
    // cut the list.
    auto list = Call("GET", "/api/v1/soals?banksoal_id=b1&perPage=100");
    ASSERT_EQ(list.status, 200) << list.body;
    const auto page = Data(list);
    ASSERT_EQ(page.at("total").to_number<std::size_t>(), fixtures.size());
    const auto& data = page.at("data").as_array();
    ASSERT_EQ(data.size(), fixtures.size());
    std::vector<std::string> ids;  // creation order
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        const auto& f = fixtures[i];
        SCOPED_TRACE("type " + std::to_string(f.type));
        const auto& q = data[i].as_object();
        // Ties entry i to fixture i; a list in any other order would make the later comparisons
        // meaningless.
        ASSERT_EQ(q.at("tipe_soal"), f.type);
        ids.emplace_back(q.at("id").as_string());
        EXPECT_EQ(q.at("sequence"), 0);
        // Listed with the placeholder filled and one entry per stored row.
        EXPECT_EQ(q.at("pertanyaan").as_string().find("{{.BaseURL}}"), bj::string::npos);
        // A question without option rows lists null, not an empty array.
        if (f.want_rows.empty()) {
            EXPECT_TRUE(q.at("jawabans").is_null());
        } else {
            EXPECT_EQ(q.at("jawabans").as_array().size(), f.want_rows.size());
        }
        // The reloaded record must read back as a create request, since the editor's answer and
        // the create body share one shape.
        auto back = util::json::FromJson<dto::CreateSoalReq>(Reverse(ids.back()));
        ASSERT_TRUE(back.has_value());
        EXPECT_FALSE(back->used);
        // Only the part belonging to the type is compared, against what the fixture expects back.
        EXPECT_TRUE(testsupport::SameJson(testsupport::SubObjectJson(*back, f.type), f.want_back));
    }

    // Next follows creation order and ends after the last question.
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
        auto r = Call("GET", "/api/v1/soals/" + ids[i] + "/next");
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(Data(r).as_string(), ids[i + 1]);
    }
    auto last = Call("GET", "/api/v1/soals/" + ids.back() + "/next");
    EXPECT_EQ(last.status, 500);
    EXPECT_EQ(Message(last), kNotFound);
    EXPECT_EQ(Message(Call("GET", "/api/v1/soals/nope/next")), kNotFound);
    EXPECT_EQ(Message(Call("GET", "/api/v1/soals/nope/reverse")), kNotFound);

    // A hand-set order survives the edits below.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto r =
            Call("PUT", "/api/v1/soals/update/sequence",
                 R"({"soal_id":")" + ids[i] + R"(","sequence":)" + std::to_string(100 - i) + "}");
        ASSERT_EQ(r.status, 200) << r.body;
    }
    EXPECT_EQ(
        Message(Call("PUT", "/api/v1/soals/update/sequence", R"({"soal_id":"nope","sequence":1})")),
        kNotFound);

    // Saving the reloaded record changes nothing a reader can see.
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        const auto& f = fixtures[i];
        SCOPED_TRACE("edit type " + std::to_string(f.type));
        // Reloaded, creation time and row ids are all taken before the save, so each can be
        // compared after it.
        const std::string before = Reverse(ids[i]);
        const std::string created =
            db_.Exec("SELECT created_at::text FROM soals WHERE id = '" + ids[i] + "'");
        const std::string row_ids = db_.Exec(
            "SELECT coalesce(string_agg(id, ',' ORDER BY id), '') FROM jawaban_soals WHERE "
            "soal_id = '" +
            ids[i] + "'");
        // Sends back exactly what was read, which must keep the option rows under their old ids
        // instead of replacing them with new ones.
        auto r = Call("PUT", "/api/v1/soals/" + ids[i], before);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_TRUE(testsupport::SameJson(Reverse(ids[i]), before));
        EXPECT_EQ(db_.Exec("SELECT coalesce(string_agg(id, ',' ORDER BY id), '') FROM "
                           "jawaban_soals WHERE soal_id = '" +
                           ids[i] + "'"),
                  row_ids);
        // One string checks creation time, sequence and bank together; for the first question it
        // ends in "|100|b1".
        EXPECT_EQ(db_.Exec("SELECT created_at::text || '|' || sequence || '|' || banksoal_id FROM "
                           "soals WHERE id = '" +
                           ids[i] + "'"),
                  created + "|" + std::to_string(100 - i) + "|b1");
    }
    // An unknown question is reported as a missing bank here, unlike the next and reverse routes,
    // which answer kNotFound.
    EXPECT_EQ(Message(Call("PUT", "/api/v1/soals/nope", SingleChoice("q", {{"", true, "a"}}))),
              kNoBank);

    // Delete: an empty list and a body that does not read are refused.
    auto empty = Call("POST", "/api/v1/soals/delete", R"({"id":[]})");
    EXPECT_EQ(empty.status, 400);
    EXPECT_EQ(Message(empty), "soal id required");
    auto unreadable = Call("POST", "/api/v1/soals/delete", "nope");
    EXPECT_EQ(unreadable.status, 400);
    // Message gives a text that starts with "<no envelope" for a plain body; rfind at position 0
    // tests just that prefix.
    EXPECT_EQ(Message(unreadable).rfind("<no envelope", 0), 0u);
    // Starts the list with an id that does not exist: it must not keep the others from being
    // deleted. The closing brackets are added in the call.
    std::string body = R"({"id":["nope")";
    for (const auto& id : ids) {
        body += ",\"" + id + "\"";
    }
    auto del = Call("POST", "/api/v1/soals/delete", body + "]}");
    ASSERT_EQ(del.status, 200) << del.body;
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM soals"), "0");
}

// Follows two questions, one answered and one not, through an edit and a delete. Only the answered
// one may leave trash lines, two for each change.
TEST_F(SoalHttpTest, AnsweredQuestionsKeepTheirOldVersionInTheTrash) {
    REQUIRE_PG(db_);
    const std::string answered =
        Create("b1", SingleChoice("lama", {{"ans-1", true, "satu"}, {"ans-2", false, "dua"}}));
    const std::string fresh = Create("b1", SingleChoice("baru", {{"fr-1", true, "x"}}));
    Answer("b1", answered);
    // An answer of another bank does not make the question used.
    Answer("b-other", fresh);

    auto back = util::json::FromJson<dto::CreateSoalReq>(Reverse(answered));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->used);
    auto fresh_back = util::json::FromJson<dto::CreateSoalReq>(Reverse(fresh));
    ASSERT_TRUE(fresh_back.has_value());
    EXPECT_FALSE(fresh_back->used);

    back->tipe_soal_1.question = "diubah";
    ASSERT_EQ(Call("PUT", "/api/v1/soals/" + answered, util::json::ToJson(*back)).status, 200);
    ASSERT_EQ(Call("PUT", "/api/v1/soals/" + fresh, util::json::ToJson(*fresh_back)).status, 200);
    // Waits for both updates although only one writes lines; otherwise a late line for the
    // unanswered question could be missed.
    auto lines = WaitTrash(2);  // two updates
    ASSERT_EQ(lines.size(), 2u);
    // Matches the head of a trash line and captures its 26-character Cor value, which the checks
    // below use to tie lines together.
    const std::regex meta(
        R"re(^\{"Time":"[^"]+","Id":"UPDATE_QUESTION","Cor":"([0-9A-Z]{26})"\})re");
    std::smatch m0, m1;
    ASSERT_TRUE(std::regex_search(lines[0], m0, meta)) << lines[0];
    ASSERT_TRUE(std::regex_search(lines[1], m1, meta)) << lines[1];
    // The question line and the rows line of one edit carry the same Cor.
    EXPECT_EQ(m0[1].str(), m1[1].str());
    // The version before the edit: the question, then its rows.
    EXPECT_NE(lines[0].find("\"Id\":\"" + answered + "\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("lama"), std::string::npos) << lines[0];
    // The new text must be absent: what is kept is the state before the edit.
    EXPECT_EQ(lines[0].find("diubah"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"Id\":\"ans-1\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"Id\":\"ans-2\""), std::string::npos) << lines[1];
    for (const auto& l : lines) {
        EXPECT_EQ(l.find(fresh), std::string::npos) << l;
    }

    // Deleting both writes the answered one's two lines under a new id.
    ASSERT_EQ(
        Call("POST", "/api/v1/soals/delete", R"({"id":[")" + answered + R"(",")" + fresh + R"("]})")
            .status,
        200);
    lines = WaitTrash(3);  // and one delete of both
    // Two lines of the edit plus two of the delete; the unanswered question adds none.
    ASSERT_EQ(lines.size(), 4u);
    const std::regex del(
        R"re(^\{"Time":"[^"]+","Id":"DELETE_QUESTION","Cor":"([0-9A-Z]{26})"\})re");
    std::smatch d0, d1;
    ASSERT_TRUE(std::regex_search(lines[2], d0, del)) << lines[2];
    ASSERT_TRUE(std::regex_search(lines[3], d1, del)) << lines[3];
    EXPECT_EQ(d0[1].str(), d1[1].str());
    // Each change gets a Cor of its own, so the lines of the delete are not mixed up with those of
    // the edit.
    EXPECT_NE(d0[1].str(), m0[1].str());
    // The deleted version is the edited one, so the trash now holds "diubah".
    EXPECT_NE(lines[2].find("diubah"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("\"Id\":\"ans-1\""), std::string::npos) << lines[3];
    EXPECT_EQ(lines[3].find(fresh), std::string::npos) << lines[3];
}

// Sends option ids that already belong to another question. The write must succeed under new ids
// and leave the other question's rows and its reloaded record as they were.
TEST_F(SoalHttpTest, OptionIdsOfAnotherQuestionAreNotTakenOver) {
    REQUIRE_PG(db_);
    const std::string victim =
        Create("b1", SingleChoice("milik", {{"v-1", true, "asli"}, {"v-2", false, "dua"}}));
    // Both states are taken before the first case and compared after each one.
    const std::string victim_rows = Rows(victim);
    const std::string victim_back = Reverse(victim);

    struct Case {
        const char* name;
        bool create;  // else an edit of an existing question
        std::string body;
        std::string stolen;
    };
    // Relies on the type 16 fixture being the last in the list; the assertion stops the test if
    // that order changes, before its pointers are touched.
    auto pointer = testsupport::SoalFixtures().back();
    ASSERT_EQ(pointer.type, 16);
    (*pointer.in.tipe_soal_16.pointers)[0].id = "v-2";
    const std::vector<Case> cases = {
        {"create", true, SingleChoice("curi", {{"v-1", true, "baru"}}), "v-1"},
        {"edit", false, SingleChoice("curi", {{"v-1", true, "baru"}}), "v-1"},
        {"edit into pointers", false, util::json::ToJson(pointer.in), "v-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id;
        if (c.create) {
            id = Create("b1", c.body);
        } else {
            // The edit cases first need a question of their own, whose single option gets an id
            // from the server.
            id = Create("b1", SingleChoice("lain", {{"", true, "x"}}));
            auto r = Call("PUT", "/api/v1/soals/" + id, c.body);
            ASSERT_EQ(r.status, 200) << r.body;
        }
        // Create answers the newest question of the bank, so had nothing been stored it would hand
        // back the victim itself.
        ASSERT_NE(id, victim);
        EXPECT_EQ(Rows(victim), victim_rows);
        EXPECT_TRUE(testsupport::SameJson(Reverse(victim), victim_back));
        EXPECT_EQ(db_.Exec("SELECT count(*) FROM jawaban_soals WHERE id = '" + c.stolen +
                           "' AND soal_id = '" + id + "'"),
                  "0");
        // The new rows must exist under other ids: one option in the two "v-1" cases, two pointers
        // in the "v-2" case.
        EXPECT_EQ(db_.Exec("SELECT count(*) FROM jawaban_soals WHERE soal_id = '" + id + "'"),
                  c.create || c.stolen == "v-1" ? "1" : "2");
    }
    // The pointer that got a new row id names that row, so it still scores.
    const std::string edited = db_.Exec("SELECT s.id FROM soals s WHERE s.tipe_soal = 16 LIMIT 1");
    // The pointer's id also stands inside the row's JSON text. Both must be equal in each of the
    // two rows, including the one whose id was replaced.
    auto rows = db_.Exec("SELECT count(*) FROM jawaban_soals WHERE soal_id = '" + edited +
                         "' AND (text_jawaban::json->>'id') = id");
    EXPECT_EQ(rows, "2");
}

TEST_F(SoalHttpTest, ListPagesFiltersFormatsAndTheLock) {
    REQUIRE_PG(db_);
    Bank("b40", "u-evil");
    // 40 questions a minute apart; every eighth of type 3 with its audio.
    std::vector<SoalRow> soals;
    for (int g = 1; g <= 40; ++g) {
        // True for 8, 16, 24, 32 and 40, so five questions are of type 3 and s08 is the first of
        // them.
        const bool audio = g % 8 == 0;
        soals.push_back(
            {.id = fmt::format("s{:02}", g),
             .banksoal_id = "b40",
             .tipe_soal = audio ? 3 : 1,
             .pertanyaan = R"(<img src="{{.BaseURL}}/x.png">)",
             .case_sensitive = true,
             .layout = 0,
             .absolute_eval = true,
             .supports =
                 audio
                     ? testsupport::Text(
                           R"({"DIRECTION_AUDIO":"AUD","LISTENING_AUDIO":"directory-media-X/a.mp3"})")
                     : std::nullopt,
             .created_at = fmt::format("2024-03-05 07:{:02}:00", g)});
    }
    Insert(db_, soals);
    struct Case {
        std::string query;
        // `to` is the number of rows on the page, not the position of the last one: 40 rows at 35
        // a page give from 36 and to 5 on page 2. `last_page` rounds up, so 5 rows at 2 a page
        // give 3.
        int total, last_page, from, to;
        std::string first;
    };
    const std::vector<Case> cases = {
        {"&page=2&perPage=35", 40, 2, 36, 5, "s36"},
        {"", 40, 2, 1, 35, "s01"},
        {"&tipeSoal=3", 5, 1, 1, 5, "s08"},
        {"&tipeSoal=3&perPage=2&page=3", 5, 3, 5, 1, "s40"},
        // Out-of-range pages read as the first page of the usual size.
        {"&page=0&perPage=0", 40, 2, 1, 35, "s01"},
        {"&page=x&perPage=-3", 40, 2, 1, 35, "s01"},
    };
    // The size of the data array is checked against `to` as well, before its first entry is read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto r = Call("GET", "/api/v1/soals?banksoal_id=b40" + c.query);
        ASSERT_EQ(r.status, 200) << r.body;
        auto d = Data(r);
        EXPECT_EQ(d.at("total"), c.total);
        EXPECT_EQ(d.at("last_page"), c.last_page);
        EXPECT_EQ(d.at("from"), c.from);
        EXPECT_EQ(d.at("to"), c.to);
        ASSERT_EQ(d.at("data").as_array().size(), static_cast<std::size_t>(c.to));
        EXPECT_EQ(d.at("data").as_array()[0].at("id").as_string(), c.first);
    }
    // With one row a page the type filter leaves s08, whose minute 08 is used for the creation
    // time below.
    auto r = Call("GET", "/api/v1/soals?banksoal_id=b40&tipeSoal=3&perPage=1");
    ASSERT_EQ(r.status, 200) << r.body;
    const bj::value listed = Data(r);
    ASSERT_EQ(listed.at("data").as_array().size(), 1u);
    const auto& q = listed.at("data").as_array()[0];
    EXPECT_EQ(q.at("pertanyaan").as_string(), "<img src=\"https://cbt.sch.id/x.png\">");
    // The directory path becomes a full address below the base, while the plain value "AUD" next
    // to it is left as it is.
    EXPECT_EQ(q.at("supports").at("LISTENING_AUDIO").as_string(),
              "https://cbt.sch.id/wormhole/directory-media-X/a.mp3");
    EXPECT_EQ(q.at("supports").at("DIRECTION_AUDIO").as_string(), "AUD");
    // No option rows were inserted for these questions, and no competence item, which shows as an
    // object with an empty id rather than null.
    EXPECT_TRUE(q.at("jawabans").is_null());
    EXPECT_EQ(q.at("competence_item").at("id").as_string(), "");
    // Creation time in the server's zone: the stored clock time is UTC.
    std::time_t t = 1709622480;  // 2024-03-05 07:08 UTC
    std::tm local{};
    // Uses the zone of the test process, so the server has to run in the same one. In a zone seven
    // hours ahead of UTC the text would be "05 Mar 24 14:08 +0700".
    localtime_r(&t, &local);
    char want[32];
    std::strftime(want, sizeof(want), "%d %b %y %H:%M %z", &local);
    EXPECT_EQ(q.at("created_at").as_string(), want);

    // A bank without questions is not an error: from stays 1 while total, last_page and to are 0.
    // An unknown bank is refused.
    Bank("b0", "u-evil");
    auto none = Data(Call("GET", "/api/v1/soals?banksoal_id=b0"));
    EXPECT_EQ(none.at("total"), 0);
    EXPECT_EQ(none.at("last_page"), 0);
    EXPECT_EQ(none.at("from"), 1);
    EXPECT_EQ(none.at("to"), 0);
    EXPECT_TRUE(none.at("data").as_array().empty());
    EXPECT_EQ(Message(Call("GET", "/api/v1/soals?banksoal_id=nope")), kNotFound);

    // A locked bank refuses the list only.
    Bank("locked", "u-evil", true);
    auto refused = Call("GET", "/api/v1/soals?banksoal_id=locked");
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(Message(refused), "banksoal dalam keadaan terkunci, tidak bisa melihat soal");
    // Create checks the status itself; an id that is not empty shows that the question was stored
    // in spite of the lock.
    EXPECT_NE(Create("locked", SingleChoice("q", {{"", true, "a"}})), "");
}

// One question goes through three edits in a row, each starting from the rows the one before left:
// no change, a swap of options, then a change of type.
TEST_F(SoalHttpTest, EssayEditDropsOldOptionsAndTypeFifteenChangesNothing) {
    REQUIRE_PG(db_);
    const std::string id =
        Create("b1", SingleChoice("pilih", {{"e-a", true, "a"}, {"e-b", false, "b"}}));
    ASSERT_EQ(Rows(id), "e-a=a;e-b=b");
    // Type 15 is not built: question and rows stay.
    ASSERT_EQ(Call("PUT", "/api/v1/soals/" + id, R"({"tipe_soal":15})").status, 200);
    EXPECT_EQ(db_.Exec("SELECT tipe_soal FROM soals WHERE id = '" + id + "'"), "1");
    EXPECT_EQ(Rows(id), "e-a=a;e-b=b");
    // Keeping a, adding c: b goes, a keeps its creation time.
    const std::string a_created =
        db_.Exec("SELECT created_at::text FROM jawaban_soals WHERE id = 'e-a'");
    ASSERT_EQ(Call("PUT", "/api/v1/soals/" + id,
                   SingleChoice("pilih", {{"e-a", true, "A2"}, {"e-c", false, "c"}}))
                  .status,
              200);
    // Rows sorts by creation time, so the kept e-a comes before the new e-c.
    EXPECT_EQ(Rows(id), "e-a=A2;e-c=c");
    EXPECT_EQ(db_.Exec("SELECT created_at::text FROM jawaban_soals WHERE id = 'e-a'"), a_created);
    // Into an essay: none of the options stay behind.
    ASSERT_EQ(Call("PUT", "/api/v1/soals/" + id,
                   R"({"tipe_soal":2,"tipe_soal_2":{"question":"jelaskan","reference":"r"}})")
                  .status,
              200);
    EXPECT_EQ(db_.Exec("SELECT tipe_soal FROM soals WHERE id = '" + id + "'"), "2");
    EXPECT_EQ(Rows(id), "");
    // The sequence route's body is read strictly.
    auto bad = Call("PUT", "/api/v1/soals/update/sequence", R"({"soal_id":1})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_FALSE(Message(bad).empty());
}

// The same four changes are tried with eval's token on a question in evil's bank, then create,
// sequence and delete on a question in eval's own.
TEST_F(SoalHttpTest, TeachersChangeOnlyTheQuestionsOfTheirOwnBanks) {
    REQUIRE_PG(db_);
    Bank("mine", "u-eval");
    const std::string head = Create("b1", SingleChoice("kepala", {{"h-1", true, "a"}}));
    // Taken with the default token before the refused calls, to show afterwards that none of them
    // altered the question.
    const std::string before = Reverse(head);
    struct Case {
        const char* name;
        std::string method, path, body;
    };
    const std::vector<Case> refused = {
        {"create", "POST", "/api/v1/soals?banksoal_id=b1", SingleChoice("x", {{"", true, "a"}})},
        {"update", "PUT", "/api/v1/soals/" + head, SingleChoice("x", {{"", true, "a"}})},
        {"sequence", "PUT", "/api/v1/soals/update/sequence",
         R"({"soal_id":")" + head + R"(","sequence":9})"},
        {"delete", "POST", "/api/v1/soals/delete", R"({"id":[")" + head + R"("]})"},
    };
    // The replies are the same for all four: status 500 with the permission message in the
    // envelope.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto r = Call(c.method, c.path, c.body, eval_);
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_EQ(Message(r), kPermission);
    }
    // "1|0" means one question with sequence 0, so the create, the delete and the new sequence 9
    // all left no trace.
    EXPECT_EQ(db_.Exec("SELECT count(*) || '|' || max(sequence) FROM soals"), "1|0");
    EXPECT_TRUE(testsupport::SameJson(Reverse(head), before));
    // Their own bank is theirs to change.
    auto own =
        Call("POST", "/api/v1/soals?banksoal_id=mine", SingleChoice("x", {{"", true, "a"}}), eval_);
    ASSERT_EQ(own.status, 200) << own.body;
    // The bank holds just this question, so the query needs no order.
    const std::string id = db_.Exec("SELECT id FROM soals WHERE banksoal_id = 'mine'");
    EXPECT_EQ(Call("PUT", "/api/v1/soals/update/sequence",
                   R"({"soal_id":")" + id + R"(","sequence":4})", eval_)
                  .status,
              200);
    EXPECT_EQ(Call("POST", "/api/v1/soals/delete", R"({"id":[")" + id + R"("]})", eval_).status,
              200);
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM soals WHERE banksoal_id = 'mine'"), "0");
}

}  // namespace
