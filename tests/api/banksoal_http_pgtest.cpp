// Question banks over real HTTP against the real binary and database: the
// percentage rule and the media folder of create, the paged list and its
// filters, the author rule on changes, the lock cycle and the supports.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "internal/util/cipher.hpp"
#include "internal/util/json.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

namespace bj = boost::json;

using testsupport::BanksoalRow;
using testsupport::HttpReply;
using testsupport::JawabanPesertaRow;
using testsupport::JawabanSoalRow;
using testsupport::kNotFound;
using testsupport::kPermission;
using testsupport::Message;
using testsupport::SoalRow;

// The tests compare this text and the one below with the reply's message character for character,
// so a change of wording in the server must be made here too.
constexpr const char* kPercent = "persentase harus 100, mohon untuk memastikan itu. terimakasih";
constexpr const char* kWrongSecret = "password salah, banksoal gagal dibuka";
constexpr const char* kMatpel = "6f1c2a4e-9b7d-4c1e-8a3f-2d5b6c7e8f90";
// SetUp hands this to the server as SERVER_ASSET_URL. The supports and preview tests then expect
// it as the prefix of asset links.
constexpr const char* kAsset = "http://assets.test";

// A create body whose percentages are the given list (first types first).
std::string Body(const std::string& code,
                 const std::vector<int>& persen,
                 const std::string& competence = "") {
    // Shares are matched to these keys by position, so a list may hold at most four entries. {50,
    // 49} becomes {"pilihan_ganda":50,"esay":49}.
    static const char* keys[] = {"pilihan_ganda", "esay", "listening", "menjodohkan"};
    std::string p = "{";
    // An empty list leaves "{}", a body that has the persen object but no share in it.
    for (std::size_t i = 0; i < persen.size(); ++i) {
        p += (i ? "," : "") + std::string("\"") + keys[i] + "\":" + std::to_string(persen[i]);
    }
    p += "}";
    // The values are pasted in without JSON escaping, so a code must hold no quote or backslash.
    // The fixed jumlah of 5 is what the tests later find as code01_max and jumlah_soal.
    return R"({"kode_banksoal":")" + code + R"(","matpel_id":")" + kMatpel +
           R"(","competence_id":")" + competence + R"(","jumlah":{"pilihan_ganda":5},"persen":)" +
           p + "}";
}

// Each test gets a server running on its own fixture's database with two signed-in users: evil_
// for the head role, who may change banks of others, and eval_ for a teacher, who may change only
// their own.
class BanksoalHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        // The accounts have to be stored before the logins at the end of this method can succeed.
        AddStaff({testsupport::kEvilUser, testsupport::kEvalUser});
        // The role menus of a fresh install: the teacher (EVAL) authors banks.
        LoadRoles();
        auto env = testsupport::DbEnv(db_.Part());
        env["SERVER_ASSET_URL"] = kAsset;
        // Whatever the run sets, these routes are checked: locking a bank
        // hashes its secret, which must not hold a network thread (a stretch
        // past the limit fails the test when the server goes).
        const char* held = std::getenv("TEST_HELD_CPU_MS");
        // A value from the environment wins. An unset or empty variable gives 10.
        env["TEST_HELD_CPU_MS"] = held != nullptr && *held != '\0' ? held : "10";
        StartServer(env);
        // token_ is the user a call goes out as when it names no token, which is why banks made by
        // a plain Create belong to u-evil.
        token_ = evil_ = Login("evil@sekolah.id");
        eval_ = Login("eval@sekolah.id");
    }

    // A bank made through create; its id read back by code.
    std::string Create(const std::string& code, const std::string& token = "") {
        // A single share of 100 meets the percentage rule, which applies here because the body has
        // no competence.
        auto r = Call("POST", "/api/v1/banksoals", Body(code, {100}), token);
        EXPECT_EQ(r.status, 200) << r.body;
        // The lookup goes by code alone, so a test must give each bank a code of its own.
        return db_.Exec("SELECT id FROM banksoals WHERE kode_banksoal = '" + code + "'");
    }

    // Takes the "data" member out of a reply as a copy, so the result outlives the parsed body. A
    // body that is no JSON object marks the test as failed and yields a null value.
    bj::value Data(const HttpReply& r) {
        auto v = util::json::Parse(r.body);
        EXPECT_TRUE(v && v->is_object()) << r.body;
        return v && v->is_object() ? v->at("data") : bj::value();
    }

    std::string evil_, eval_;
};

// Each case is posted and then looked up by code, so a refusal is shown both by the reply and by
// the absence of a row.
TEST_F(BanksoalHttpTest, CreateNeedsFullPercentWithoutCompetenceAndMakesTheFolder) {
    REQUIRE_PG(db_);
    struct Case {
        const char* code;
        std::vector<int> persen;
        const char* competence;
        bool accepted;
    };
    // Only the sum counts: PNEG passes with a negative share because 120 - 30 + 10 = 100, and P0
    // fails because nothing sums to 0. PCOMP passes with 10 since a bank with a competence is not
    // held to the rule.
    const std::vector<Case> cases = {
        {"P99", {50, 49}, "", false},
        {"P101", {50, 51}, "", false},
        {"P0", {}, "", false},
        {"P100", {60, 40}, "", true},
        {"PNEG", {120, -30, 10}, "", true},
        {"PCOMP", {10}, "comp-1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto r = Call("POST", "/api/v1/banksoals", Body(c.code, c.persen, c.competence));
        std::string id = db_.Exec(std::string("SELECT id FROM banksoals WHERE kode_banksoal = '") +
                                  c.code + "'");
        if (!c.accepted) {
            EXPECT_EQ(r.status, 500);
            EXPECT_EQ(Message(r), kPercent);
            EXPECT_EQ(id, "");
            continue;
        }
        ASSERT_EQ(r.status, 200) << r.body;
        ASSERT_NE(id, "");
        // The folder is a medias row whose parent is the bank itself. A boolean joined to text
        // with || prints as "true", not as the "t" a bare boolean column gives.
        std::string folder = db_.Exec(
            "SELECT name || '|' || is_directory || '|' || (created_at IS NOT NULL) FROM medias "
            "WHERE parent_id = '" +
            id + "'");
        EXPECT_TRUE(
            std::regex_match(folder, std::regex("directory-media-[0-9A-Z]{26}\\|true\\|true")))
            << folder;
        // The 5 comes from jumlah.pilihan_ganda in the body. An empty competence_id is stored as
        // NULL, and the coalesce is needed because one NULL operand would turn the whole joined
        // string into NULL.
        EXPECT_EQ(db_.Exec("SELECT author || '|' || code01_max || '|' || "
                           "coalesce(competence_id, 'NULL') || '|' || is_locked FROM banksoals "
                           "WHERE id = '" +
                           id + "'"),
                  std::string("u-evil|5|") + (c.competence[0] ? c.competence : "NULL") + "|false");
    }
    // Bad bodies are refused before anything is stored.
    EXPECT_EQ(Call("POST", "/api/v1/banksoals", R"({"kode_banksoal":"","matpel_id":"x"})").status,
              412);
    // Text that does not parse gets 400, while the body above parses but has unfit fields and gets
    // 412.
    EXPECT_EQ(Call("POST", "/api/v1/banksoals", "{not json").status, 400);
    // Three of the six cases were accepted. The refused ones and the two bad bodies must have left
    // no bank, and no folder either.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM banksoals"), "3");
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM medias"), "3");
}

TEST_F(BanksoalHttpTest, ListPagesAndFiltersWithBoundValues) {
    REQUIRE_PG(db_);
    // 40 banks of the head, a second apart, plus codes for the filter.
    std::vector<BanksoalRow> banks;
    // The loop number doubles as the seconds of created_at, so it must stay below 60. Distinct
    // times make the newest-first order definite: b40 comes first and b1 last.
    for (int g = 1; g <= 40; ++g) {
        banks.push_back({.id = "b" + std::to_string(g),
                         .kode_banksoal = "B-" + std::to_string(g),
                         .matpel_id = "m1",
                         .author = "u-evil",
                         .persen = R"({"esay":100})",
                         .code01_max = g,
                         .created_at = fmt::format("2024-01-01 00:00:{:02}", g)});
    }
    // The three codes differ in where MAT stands and in its case, which lets the filter cases
    // below tell a substring match from a prefix match and a case-sensitive one from a loose one.
    const std::vector<std::string> others = {"MAT-1", "X-MAT", "mat-1"};
    for (std::size_t i = 0; i < others.size(); ++i) {
        // "now" is read by PostgreSQL as the current time. These rows may share a timestamp, so no
        // test may rely on their order among themselves.
        banks.push_back({.id = "c" + std::to_string(i + 1),
                         .kode_banksoal = others[i],
                         .author = "u-other",
                         .created_at = "now"});
    }
    Insert(db_, banks);

    auto r = Call("GET", "/api/v1/banksoals?page=2&perPage=35&authorId=u-evil");
    ASSERT_EQ(r.status, 200) << r.body;
    auto d = Data(r);
    // Page 2 at 35 a page starts at row (2 - 1) * 35 + 1 = 36.
    EXPECT_EQ(d.at("from"), 36);
    // Here "to" is the number of rows on this page, 5, and not the position of its last row, which
    // would be 40.
    EXPECT_EQ(d.at("to"), 5);
    // 40 banks at 35 a page need two pages, the second with 5 rows.
    EXPECT_EQ(d.at("last_page"), 2);
    EXPECT_EQ(d.at("total"), 40);
    EXPECT_EQ(d.at("current_page"), 2);
    ASSERT_EQ(d.at("data").as_array().size(), 5u);
    // Newest first: the page ends with the oldest bank.
    EXPECT_EQ(d.at("data").as_array().back().at("id"), "b1");
    const auto& row = d.at("data").as_array().front();
    // Page 1 holds b40 down to b6, so this one opens with b5. Its code01_max was set to 5, which
    // is the jumlah_soal checked below.
    EXPECT_EQ(row.at("id"), "b5");
    // The bank row stores only the author's id; the reply adds the name that belongs to it.
    EXPECT_EQ(row.at("author_name"), "Kepala");
    EXPECT_EQ(row.at("jumlah_soal").at("pilihan_ganda"), 5);
    EXPECT_EQ(row.at("persen").at("esay"), 100);
    EXPECT_EQ(row.at("competence_id"), "");
    EXPECT_TRUE(row.at("supports").as_array().empty());

    struct Case {
        std::string query;
        std::vector<std::string> ids;  // in order
    };
    // MAT is found anywhere in a code, so c1 and c2 match, but c3 with "mat-1" does not because
    // case counts. In M_T- the underscore stands for the A, and the dash after the T rules out
    // X-MAT. The expected ids must be listed in sorted order, as the result is sorted before the
    // comparison.
    const std::vector<Case> cases = {
        {"code=MAT", {"c1", "c2"}},
        {"code=M_T-", {"c1"}},      // _ stays a wildcard
        {"code=x'%20OR%20'1", {}},  // a quote is a value, never SQL
        {"code=MAT&matpelId=m1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto lr = Call("GET", "/api/v1/banksoals?" + c.query);
        ASSERT_EQ(lr.status, 200) << lr.body;
        std::vector<std::string> got;
        // The value needs a name of its own: looping straight over Data(lr).at("data") would keep
        // a reference into a temporary that may be gone before the first pass.
        const bj::value page = Data(lr);
        for (const auto& e : page.at("data").as_array()) {
            got.emplace_back(e.at("id").as_string());
        }
        // The matching rows may carry equal creation times, so the order they arrive in is not
        // part of the check.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.ids);
    }

    // Pages below 1 read as the first page, perPage below 1 as 35.
    auto first = Data(Call("GET", "/api/v1/banksoals?page=0&perPage=-3&authorId=u-evil"));
    EXPECT_EQ(first.at("per_page"), 35);
    EXPECT_EQ(first.at("current_page"), 1);
    EXPECT_EQ(first.at("from"), 1);
    EXPECT_EQ(first.at("to"), 35);

    // A teacher sees only their own banks, whatever authorId says.
    auto mine = Data(Call("GET", "/api/v1/banksoals?authorId=u-evil", "", eval_));
    // The teacher has no bank here. A total of 40 would mean the authorId in the query had been
    // followed.
    EXPECT_EQ(mine.at("total"), 0);
    EXPECT_TRUE(mine.at("data").as_array().empty());
    auto pick = Call("GET", "/api/v1/banksoals-select", "", eval_);
    // With no banks to offer, this route answers null, where the paged list above answers an empty
    // array.
    EXPECT_EQ(pick.body.find("\"data\":null") != std::string::npos, true) << pick.body;
}

TEST_F(BanksoalHttpTest, OnlyTheAuthorChangesABankBelowTheHeadRoles) {
    REQUIRE_PG(db_);
    std::string head_bank = Create("HEAD");
    std::string own_bank = Create("OWN", eval_);
    // An empty id would turn the paths built below into different routes, so the test stops here.
    ASSERT_FALSE(head_bank.empty());
    ASSERT_FALSE(own_bank.empty());

    // The single share of 1 also shows that an update is not held to the sum of 100 that create
    // asks for.
    const std::string update = Body("NEW", {1});
    auto denied = Call("PUT", "/api/v1/banksoals/" + head_bank, update, eval_);
    EXPECT_EQ(denied.status, 500);
    EXPECT_EQ(Message(denied), kPermission);
    EXPECT_EQ(Message(Call("DELETE", "/api/v1/banksoals/" + head_bank, "", eval_)), kPermission);
    EXPECT_EQ(Message(Call("POST", "/api/v1/banksoals/" + head_bank + "/supports",
                           R"({"code":"a","type":"TEXT","name":"n","value":"v"})", eval_)),
              kPermission);
    // After three refused attempts the row must be as created: the old code, and supports still
    // NULL.
    EXPECT_EQ(db_.Exec("SELECT kode_banksoal || '|' || coalesce(supports, 'NULL') FROM banksoals "
                       "WHERE id = '" +
                       head_bank + "'"),
              "HEAD|NULL");

    // Update takes any percentages and keeps author and creation time.
    EXPECT_EQ(Call("PUT", "/api/v1/banksoals/" + own_bank, update, eval_).status, 200);
    // The head role changes a bank that belongs to the teacher, and the author checked below must
    // still be u-eval.
    EXPECT_EQ(Call("PUT", "/api/v1/banksoals/" + own_bank, Body("NEW2", {3}), evil_).status, 200);
    // The stored persen names all sixteen question types and fills those not sent with 0. It is
    // compared as text, so the order of the keys and the lack of spaces matter as well.
    EXPECT_EQ(db_.Exec("SELECT kode_banksoal || '|' || author || '|' || (updated_at IS NOT NULL) "
                       "|| '|' || persen FROM banksoals WHERE id = '" +
                       own_bank + "'"),
              "NEW2|u-eval|true|{\"pilihan_ganda\":3,\"pilihan_ganda_komplek\":0,"
              "\"pilihan_ganda_citra\":0,\"menjodohkan\":0,\"isian_singkat\":0,\"listening\":0,"
              "\"esay\":0,\"mengurutkan\":0,\"benar_salah\":0,\"setuju_tidak\":0,"
              "\"menjodohkan_many\":0,\"matrix_text\":0,\"matrix_checkbox\":0,\"groupping\":0,"
              "\"blank_space\":0,\"image_labeling\":0}");
    EXPECT_EQ(Message(Call("PUT", "/api/v1/banksoals/missing", update)), kNotFound);

    // Delete removes the row alone: the folder stays.
    EXPECT_EQ(Call("DELETE", "/api/v1/banksoals/" + own_bank, "", eval_).status, 200);
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM banksoals WHERE id = '" + own_bank + "'"), "0");
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM medias WHERE parent_id = '" + own_bank + "'"), "1");
    EXPECT_EQ(Message(Call("DELETE", "/api/v1/banksoals/" + own_bank)), kNotFound);
}

TEST_F(BanksoalHttpTest, LockCycle) {
    REQUIRE_PG(db_);
    std::string id = Create("LOCK");
    const std::string path = "/api/v1/banksoals/" + id;
    // Reads the lock state as one string. Only the first seven characters of the hash are
    // compared, since the salt makes the rest differ on every run: "$2b$10$" is bcrypt's version
    // and its cost of 10. The last part shows that locking and unlocking leave updated_at unset.
    auto state = [&] {
        return db_.Exec(
            "SELECT is_locked || '|' || coalesce(lock_by, 'NULL') || '|' || "
            "coalesce(left(key_lock, 7), 'NULL') || '|' || (updated_at IS NULL) "
            "FROM banksoals WHERE id = '" +
            id + "'");
    };

    ASSERT_EQ(Call("POST", path + "/locked", R"({"secret":"kunci"})").status, 200);
    EXPECT_EQ(state(), "true|u-evil|$2b$10$|true");
    // The full hash is kept so the second lock attempt can be shown to have replaced nothing.
    const std::string hash = db_.Exec("SELECT key_lock FROM banksoals WHERE id = '" + id + "'");

    // Locking looks for an unlocked bank, so a locked one is answered as not found, just like an
    // id that does not exist.
    auto again = Call("POST", path + "/locked", R"({"secret":"lain"})");
    EXPECT_EQ(again.status, 500);
    EXPECT_EQ(Message(again), kNotFound);
    EXPECT_EQ(db_.Exec("SELECT key_lock FROM banksoals WHERE id = '" + id + "'"), hash);

    auto wrong = Call("POST", path + "/unlocked", R"({"secret":"salah"})", eval_);
    EXPECT_EQ(wrong.status, 500);
    EXPECT_EQ(Message(wrong), kWrongSecret);
    EXPECT_EQ(state(), "true|u-evil|$2b$10$|true");

    // The bank is locked at this point, yet an empty secret gets 412 and not the wrong-secret
    // message: the body is checked before the secret is compared.
    EXPECT_EQ(Call("POST", path + "/unlocked", R"({"secret":""})").status, 412);
    EXPECT_EQ(Call("POST", path + "/locked", R"({})").status, 412);

    // Anyone the code admits unlocks with the secret, not only who locked.
    EXPECT_EQ(Call("POST", path + "/unlocked", R"({"secret":"kunci"})", eval_).status, 200);
    // A successful unlock clears both who locked the bank and the hash, so the old secret has
    // nothing left to match.
    EXPECT_EQ(state(), "false|NULL|NULL|true");
    EXPECT_EQ(Message(Call("POST", path + "/unlocked", R"({"secret":"kunci"})")), kNotFound);
    EXPECT_EQ(Message(Call("POST", "/api/v1/banksoals/missing/locked", R"({"secret":"k"})")),
              kNotFound);

    // A secret bcrypt would cut is refused and leaves the bank unlocked.
    auto too_long =
        Call("POST", path + "/locked", R"({"secret":")" + std::string(73, 'k') + R"("})");
    // bcrypt uses at most 72 bytes of its input, and this secret has 73. Without a refusal, any
    // secret sharing the first 72 would open the bank.
    EXPECT_NE(too_long.status, 200);
    EXPECT_EQ(state(), "false|NULL|NULL|true");
}

TEST_F(BanksoalHttpTest, SupportsAddAndDeleteWithAssetPaths) {
    REQUIRE_PG(db_);
    std::string id = Create("SUP");
    const std::string path = "/api/v1/banksoals/" + id + "/supports";
    auto add = [&](const std::string& code, const std::string& type, const std::string& value) {
        auto r = Call("POST", path,
                      R"({"code":")" + code + R"(","type":")" + type + R"(","name":"n","value":")" +
                          value + R"("})");
        EXPECT_EQ(r.status, 200) << r.body;
    };
    // Made of the asset base, the fixed /wormhole/ part and the path inside the storage folder.
    // Only that last part should remain for the types that are shortened.
    const std::string url = std::string(kAsset) + "/wormhole/directory-media-X/a.png";
    add("ref", "SP_REFERENCE", url);
    add("lt", "LT_DIRECT", url);
    // TEXT is taken as written, so the same URL must come back whole.
    add("txt", "TEXT", url);
    // The code repeats the first entry's, which is allowed and adds a second entry. The value has
    // no asset prefix and so stays as it is.
    add("ref", "SP_REFERENCE", "plain");

    auto shown = Data(Call("GET", "/api/v1/banksoals/" + id));
    std::vector<std::string> got;
    for (const auto& e : shown.at("supports").as_array()) {
        got.push_back(std::string(e.at("code").as_string()) + "=" +
                      std::string(e.at("value").as_string()));
    }
    // Entries come back in the order they were added.
    EXPECT_EQ(got,
              (std::vector<std::string>{"ref=directory-media-X/a.png", "lt=directory-media-X/a.png",
                                        "txt=" + url, "ref=plain"}));

    // Every entry of the code goes; an unknown code removes nothing.
    EXPECT_EQ(Call("DELETE", path + "/ref").status, 200);
    EXPECT_EQ(Call("DELETE", path + "/none").status, 200);
    auto left = Data(Call("GET", "/api/v1/banksoals/" + id)).at("supports").as_array();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].at("code"), "lt");
    EXPECT_EQ(left[1].at("code"), "txt");

    EXPECT_EQ(Call("DELETE", path + "/lt").status, 200);
    EXPECT_EQ(Call("DELETE", path + "/txt").status, 200);
    // Once the last entry is gone the column holds the JSON word null, and the reply below must
    // still show an empty list.
    EXPECT_EQ(db_.Exec("SELECT supports FROM banksoals WHERE id = '" + id + "'"), "null");
    EXPECT_TRUE(Data(Call("GET", "/api/v1/banksoals/" + id)).at("supports").as_array().empty());
    // Adding and removing supports does not count as an update of the bank. The lone boolean
    // prints as "t".
    EXPECT_EQ(db_.Exec("SELECT updated_at IS NULL FROM banksoals WHERE id = '" + id + "'"), "t");
    EXPECT_EQ(Message(Call("DELETE", "/api/v1/banksoals/missing/supports/x")), kNotFound);
}

TEST_F(BanksoalHttpTest, PreviewFillsTheAssetBaseAndNeedsQuestions) {
    REQUIRE_PG(db_);
    std::string id = Create("PRE");
    constexpr const char* kNoSoal =
        "banksoal tidak memiliki soal, silakan input soal terlebih dahulu";
    // A bank without questions and a bank that does not exist get the same message.
    EXPECT_EQ(Message(Call("GET", "/api/v1/banksoals/" + id + "/preview")), kNoSoal);
    EXPECT_EQ(Message(Call("GET", "/api/v1/banksoals/missing/preview")), kNoSoal);

    // s1 is dated well before s2, and the preview is expected to list them in that order. s2 has
    // no answers and supports that do not parse, to cover both fallbacks.
    Insert(db_, {SoalRow{.id = "s1",
                         .banksoal_id = id,
                         .pertanyaan = R"(<img src="{{.BaseURL}}/a.png">)",
                         .supports = R"({"k":"v"})",
                         .created_at = "2024-03-05 07:08:09"},
                 SoalRow{.id = "s2",
                         .banksoal_id = id,
                         .tipe_soal = 2,
                         .pertanyaan = "esai",
                         .supports = "not json",
                         .created_at = "now"}});
    Insert(db_, JawabanSoalRow{.id = "j1",
                               .soal_id = "s1",
                               .text_jawaban = "{{.BaseURL}}/b.png",
                               .correct = true,
                               .label_mark = "A",
                               .created_at = "now"});
    // What the preview does not fill stays empty even where the bank has it.
    db_.Exec(
        "UPDATE banksoals SET supports = '[{\"code\":\"c\",\"type\":\"TEXT\",\"name\":"
        "\"n\",\"value\":\"v\"}]' WHERE id = '" +
        id + "'");
    auto r = Call("GET", "/api/v1/banksoals/" + id + "/preview");
    ASSERT_EQ(r.status, 200) << r.body;
    auto d = Data(r);
    EXPECT_EQ(d.at("banksoal").at("kode_banksoal"), "PRE");
    EXPECT_EQ(d.at("banksoal").at("jumlah_soal").at("pilihan_ganda"), 5);
    EXPECT_TRUE(d.at("banksoal").at("supports").is_null()) << r.body;
    EXPECT_EQ(d.at("banksoal").at("author"), "");
    EXPECT_EQ(d.at("banksoal").at("inputted").at("pilihan_ganda"), 0);
    // This refers into d, which must stay alive for the checks below.
    const auto& soal = d.at("soal").as_array();
    ASSERT_EQ(soal.size(), 2u);
    EXPECT_EQ(soal[0].at("id"), "s1");
    // The {{.BaseURL}} mark is replaced by the asset base, in the question text here and in the
    // answer text further down.
    EXPECT_EQ(soal[0].at("pertanyaan").as_string(),
              std::string("<img src=\"") + kAsset + "/a.png\">");
    EXPECT_EQ(soal[0].at("supports").at("k"), "v");
    ASSERT_EQ(soal[0].at("jawabans").as_array().size(), 1u);
    EXPECT_EQ(soal[0].at("jawabans").as_array()[0].at("text_jawaban").as_string(),
              std::string(kAsset) + "/b.png");
    // A question without answers has null here, not an empty array.
    EXPECT_TRUE(soal[1].at("jawabans").is_null());
    // Supports that are not valid JSON become an empty object and do not make the preview fail.
    EXPECT_TRUE(soal[1].at("supports").as_object().empty());
}

// The trash lines of the given action word in the server's storage folder.
std::vector<std::string> TrashLines(const std::string& storage, const std::string& action) {
    std::vector<std::string> lines;
    const std::filesystem::path dir = std::filesystem::path(storage) / "violation";
    // A folder that is not there means no lines. Without this check directory_iterator would
    // throw.
    if (std::filesystem::exists(dir)) {
        for (const auto& f : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(f.path());
            for (std::string line; std::getline(in, line);) {
                // The word may stand anywhere in the line. Lines from different files come in no
                // fixed order, since directory iteration promises none.
                if (line.find(action) != std::string::npos) {
                    lines.push_back(line);
                }
            }
        }
    }
    return lines;
}

TEST_F(BanksoalHttpTest, ChangesOfAnAnsweredBankGoToTheTrashFile) {
    REQUIRE_PG(db_);
    std::string answered = Create("ANS");
    std::string fresh = Create("FRESH");
    // One participant answer is what makes the first bank count as answered. The other has none,
    // so its changes must leave no trash line.
    Insert(db_, JawabanPesertaRow{.id = "jp1",
                                  .banksoal_id = answered,
                                  .soal_id = "s",
                                  .peserta_id = "p",
                                  .jadwal_id = "j",
                                  .answered = true,
                                  .part = 0});
    ASSERT_EQ(Call("PUT", "/api/v1/banksoals/" + fresh, Body("FRESH2", {1})).status, 200);
    ASSERT_EQ(Call("PUT", "/api/v1/banksoals/" + answered, Body("ANS2", {1})).status, 200);
    // The trash step runs beside the reply: both have ended once settled.
    ASSERT_EQ(srv_->WaitTrashSettled(2), 2u);
    auto lines = TrashLines(srv_->StoragePath(), "UPDATE_QUESTION_BANK");
    // Both updates have settled, but only the one on the answered bank wrote a line.
    ASSERT_EQ(lines.size(), 1u);
    // The record as it was before the change.
    EXPECT_NE(lines[0].find("\"ANS\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(answered), std::string::npos) << lines[0];

    ASSERT_EQ(Call("DELETE", "/api/v1/banksoals/" + answered).status, 200);
    ASSERT_EQ(Call("DELETE", "/api/v1/banksoals/" + fresh).status, 200);
    // The count runs on from the start of the server: two updates and two deletes make 4.
    ASSERT_EQ(srv_->WaitTrashSettled(4), 4u);
    auto deleted = TrashLines(srv_->StoragePath(), "DELETE_QUESTION_BANK");
    ASSERT_EQ(deleted.size(), 1u);
    // The deleted record carries the code set by the update above. The closing quote in the
    // pattern keeps "ANS" and "ANS2" apart.
    EXPECT_NE(deleted[0].find("\"ANS2\""), std::string::npos) << deleted[0];
    EXPECT_EQ(TrashLines(srv_->StoragePath(), "UPDATE_QUESTION_BANK").size(), 1u);
}

TEST_F(BanksoalHttpTest, MediaUploadsGoIntoTheBanksFolder) {
    REQUIRE_PG(db_);
    const std::string bank = Create("MEDIA-1");
    const std::string folder =
        db_.Exec("SELECT name FROM medias WHERE parent_id = '" + bank + "' AND is_directory");
    // rfind with position 0 only looks at the start, so this is a starts-with check.
    ASSERT_EQ(folder.rfind("directory-media-", 0), 0u) << folder;
    const std::string folder_id =
        db_.Exec("SELECT id FROM medias WHERE parent_id = '" + bank + "' AND is_directory");
    // The parent sent is the bank's id, not the folder's; finding the folder is left to the
    // server.
    auto upload = [&](const std::string& name, const std::string& parent) {
        return testsupport::HttpUpload(srv_->Url("/api/v1/medias-bin"),
                                       {"Authorization: Bearer " + evil_}, "file", name,
                                       "ID3 bunyi", {{"parent_id", parent}});
    };
    struct Case {
        const char* name;
        const char* ext;
    };
    // The extension is kept with its case, may be missing, and is the only part of the sent name
    // that survives, even when that name holds a path.
    for (const Case& c :
         {Case{"song.MP3", ".MP3"}, Case{"README", ""}, Case{"../arsip/rekaman.ogg", ".ogg"}}) {
        SCOPED_TRACE(c.name);
        auto r = upload(c.name, bank);
        ASSERT_EQ(r.status, 200) << r.body;
        std::string url(Data(r).as_string());
        auto at = url.find("/wormhole/" + folder + "/");
        ASSERT_NE(at, std::string::npos) << url;
        // "/wormhole/" is 10 characters long, so rel starts at the folder name.
        std::string rel = url.substr(at + 10);
        // Folder, slash, a generated name of 36 characters and the extension. For song.MP3 that is
        // 42 + 1 + 36 + 4 = 83.
        EXPECT_EQ(rel.size(), folder.size() + 1 + 36 + std::string(c.ext).size()) << rel;
        EXPECT_TRUE(rel.ends_with(c.ext));
        EXPECT_TRUE(std::filesystem::exists(srv_->StoragePath() + "/" + rel));
        // The file hangs under the folder's row, not directly under the bank.
        EXPECT_EQ(db_.Exec("SELECT parent_id FROM medias WHERE name = '" + rel + "'"), folder_id);
    }
    // An image as a data URI; a GIF and a server path are refused, and
    // nothing is stored for a parent that is no bank.
    const std::string png =
        "data:image/png;base64," + util::Base64Encode(testsupport::PngBytes(2, 2, 9));
    auto image = Call("POST", "/api/v1/medias",
                      R"({"parent_id":")" + bank + R"(","media":")" + png + R"("})");
    ASSERT_EQ(image.status, 200) << image.body;
    EXPECT_TRUE(std::string(Data(image).as_string()).ends_with(".png"));
    auto gif = Call("POST", "/api/v1/medias",
                    R"({"parent_id":")" + bank + R"(","media":"data:image/gif;base64,R0lG"})");
    EXPECT_EQ(gif.status, 500);
    EXPECT_EQ(Message(gif), "invalid image, extension not support");
    // A path given as media is answered with the base64 error even with is_binnary set, so it is
    // taken as content that must decode.
    auto path = Call("POST", "/api/v1/medias",
                     R"({"parent_id":")" + bank + R"(","media":"/etc/passwd","is_binnary":true})");
    EXPECT_EQ(Message(path), "invalid image, base64 invalid cannot read the stream");
    EXPECT_EQ(Message(upload("x.mp3", "no-such-bank")), kNotFound);
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM medias WHERE parent_id = 'no-such-bank'"), "0");
    // The file travels under the field "other" where the route expects "file", which gets 400.
    auto nofile =
        testsupport::HttpUpload(srv_->Url("/api/v1/medias-bin"), {"Authorization: Bearer " + evil_},
                                "other", "a.mp3", "x", {{"parent_id", bank}});
    EXPECT_EQ(nofile.status, 400);
    // Three uploads and the PNG are stored; none of the refused requests left a row.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM medias WHERE NOT is_directory"), "4");
}

}  // namespace
