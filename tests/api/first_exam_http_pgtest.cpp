// A school's first exam on a fresh install, over HTTP only: the database is
// made by scripts/prepare_db exactly as scripts/run makes it (migrations,
// seed, first staff account), and nothing here touches it with SQL.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dto/soal.hpp"
#include "internal/util/json.hpp"
#include "internal/util/record.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JsonOf;

// Walks an installation from an empty database to a downloadable result, acting as staff and as
// one participant through the API. The fixture runs the preparation script, reads the first
// account from the file it writes, and holds the server and both bearer tokens. Each step feeds
// the next: ids found by code or name go into later requests, the bank needs its subject, the
// schedule needs the bank, and enrolment needs the token staff created. The small helpers quote
// shell arguments, read lists out of replies and build question bodies.
std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // A single quote cannot be escaped inside a single-quoted shell word, so the word is
        // closed, an escaped quote added and the word reopened: a'b becomes 'a'\''b'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Local date and "HH:MM" of now, as a schedule is entered.
std::pair<std::string, std::string> LocalNow() {
    // Date and time come from one reading of the clock, so they cannot fall on different sides of
    // midnight.
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[16], hm[8];
    std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
    std::strftime(hm, sizeof hm, "%H:%M", &tm);
    return {date, hm};
}

// The list of a reply: "data" itself, or the rows of a page.
const bj::array& Rows(const bj::value& reply) {
    const auto& data = reply.at("data");
    // The result is a reference into the reply, so the caller must keep the parsed value alive
    // while using it.
    return data.is_array() ? data.as_array() : data.at("data").as_array();
}

// The "id" of the row whose key holds the value; "" when none does.
std::string IdWhere(const HttpReply& r, const std::string& key, const std::string& value) {
    // Held in a variable because the loop walks a reference into it. The first match wins, and a
    // row without the key makes at() throw, which fails the test.
    const auto v = JsonOf(r);
    for (const auto& row : Rows(v)) {
        if (row.at(key) == value.c_str()) {
            return std::string(row.at("id").as_string());
        }
    }
    return "";
}

// One multiple-choice question; the first option is the right one.
std::string Question(const std::string& text, const std::vector<std::string>& options) {
    dto::CreateSoalReq q;
    q.tipe_soal = 1;
    q.tipe_soal_1.question = "<p>" + text + "</p>";
    // The options field starts disengaged; it must hold a list before push_back can go through the
    // arrow.
    q.tipe_soal_1.options.emplace();
    for (std::size_t i = 0; i < options.size(); ++i) {
        q.tipe_soal_1.options->push_back({"", i == 0, "<p>" + options[i] + "</p>"});
    }
    return util::json::ToJson(q);
}

class FirstExamHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        // Process id and database name together keep parallel runs from sharing a log or an
        // account file.
        dir_ = fs::temp_directory_path() /
               ("first-exam-" + std::to_string(::getpid()) + "-" + db_.Part().Name);
        fs::create_directories(dir_);
    }
    // Also removes the account file, which holds a password in plain text.
    void TearDown() override { fs::remove_all(dir_); }

    // scripts/prepare_db against the scratch server; its exit status.
    int PrepareDb() {
        const auto& p = db_.Part();
        // The script path is relative, so the command changes to the source directory first, and a
        // failed cd skips the script and yields a nonzero status. The assignments apply to this
        // one command and do not touch the test's own environment. Both output streams go to the
        // log that Log() reads back.
        const std::string cmd =
            "cd " + Quoted(SOURCE_DIR) + " && DB_HOST=" + Quoted(p.Host) +
            " DB_PORT=" + Quoted(p.Port) + " DB_USER=" + Quoted(p.User) +
            " DB_PASS= DB_NAME=" + Quoted(p.Name) +
            " ADMIN_EMAIL=kepala@sekolah.sch.id FIRST_ACCOUNT_FILE=" + Quoted(Account().string()) +
            " scripts/prepare_db >" + Quoted((dir_ / "prepare.log").string()) + " 2>&1";
        return std::system(cmd.c_str());
    }
    fs::path Account() const { return dir_ / "first-account.txt"; }
    std::string Log() const {
        // If the log was never created this yields an empty string, so it can be used in a failure
        // message at any point.
        std::ifstream in(dir_ / "prepare.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // "key: value" of the account file.
    std::string AccountLine(const std::string& key) const {
        std::ifstream in(Account());
        std::string line;
        while (std::getline(in, line)) {
            // rfind with position 0 tests for a prefix. For the key "password" the line "password:
            // abc" matches and is cut after 8 + 2 characters, leaving "abc". A missing key gives
            // an empty string.
            if (line.rfind(key + ": ", 0) == 0) {
                return line.substr(key.size() + 2);
            }
        }
        return "";
    }

    // Carries staff_, which is empty until the login has stored a token, so it is of use only
    // after that.
    HttpReply Staff(const std::string& method,
                    const std::string& path,
                    const std::string& body = "") {
        return Http(method, srv_->Url(path),
                    {"Authorization: Bearer " + staff_, "Content-Type: application/json"}, body);
    }
    // The path is given without the common prefix and without a leading slash: "jadwal" becomes
    // /api/v1/ujian-peserta/jadwal.
    HttpReply Student(const std::string& method,
                      const std::string& path,
                      const std::string& body = "") {
        return Http(method, srv_->Url("/api/v1/ujian-peserta/" + path),
                    {"Authorization: Bearer " + student_, "Content-Type: application/json"}, body);
    }

    // Created without its database, since making it is the script's job and part of what is
    // tested.
    testsupport::ScratchDb db_{testsupport::ScratchDb::Unmade{}};
    fs::path dir_;
    // Declared after db_ and therefore destroyed before it, so the server object is gone by the
    // time the scratch database is cleaned up. It is a pointer because the server can be built
    // only once PrepareDb has run.
    std::unique_ptr<testsupport::ServerProcess> srv_;
    std::string staff_, student_;
};

TEST_F(FirstExamHttpTest, FromBankToResultWithoutSql) {
    REQUIRE_PG(db_);
    // Must come before the server is created; on failure the script's own output becomes the
    // message.
    ASSERT_EQ(PrepareDb(), 0) << Log();
    // Compares the full set of permission bits, so any access for group or others fails as well as
    // a missing owner right.
    EXPECT_EQ(fs::status(Account()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The server's own env file keeps the asset base with its trailing "/",
    // as an install copied from an older example has it.
    srv_ = std::make_unique<testsupport::ServerProcess>(testsupport::DbEnv(db_.Part()));
    ASSERT_TRUE(srv_->Start()) << srv_->Stderr();

    // The first staff account, as scripts/run printed it.
    auto login =
        Http("POST", srv_->Url("/api/v1/token/generate"), {"Content-Type: application/json"},
             bj::serialize(bj::object{{"email", AccountLine("email")},
                                      {"password", AccountLine("password")}}));
    ASSERT_EQ(login.status, 200) << login.body;
    staff_ = std::string(JsonOf(login).at("data").at("token").as_string());

    // A major and a religion subject for the religion the README lists as ISL.
    ASSERT_EQ(Staff("POST", "/api/v1/jurusans", R"({"kode":"IPA","name":"Ilmu Alam"})").status,
              200);
    // Ids are looked up by code in the lists instead of being read from the create replies, which
    // also shows that the new rows are listed.
    const std::string ipa = IdWhere(Staff("GET", "/api/v1/jurusans-select"), "kode", "IPA");
    const std::string islam = IdWhere(Staff("GET", "/api/v1/agamas-select"), "kode", "ISL");
    ASSERT_FALSE(ipa.empty());
    ASSERT_FALSE(islam.empty()) << "the seed's religions";
    // Links go by id: agama_id and jurusans take the values just looked up, not the codes ISL and
    // IPA.
    auto matpel = Staff("POST", "/api/v1/matpels",
                        bj::serialize(bj::object{{"kode", "PAI"},
                                                 {"name", "Pendidikan Agama Islam"},
                                                 {"agama_id", islam},
                                                 {"jurusans", bj::array{bj::value(ipa)}},
                                                 {"correctors", bj::array{}}}));
    ASSERT_EQ(matpel.status, 200) << matpel.body;
    const std::string pai = IdWhere(Staff("GET", "/api/v1/matpels"), "kode", "PAI");
    ASSERT_FALSE(pai.empty());

    // A bank of two multiple-choice questions worth 50 each.
    auto bank = Staff("POST", "/api/v1/banksoals",
                      R"({"kode_banksoal":"PAI-UH1","matpel_id":")" + pai +
                          R"(","competence_id":"","jumlah":{"pilihan_ganda":2},)"
                          R"("persen":{"pilihan_ganda":100}})");
    ASSERT_EQ(bank.status, 200) << bank.body;
    const std::string bank_id =
        IdWhere(Staff("GET", "/api/v1/banksoals"), "kode_banksoal", "PAI-UH1");
    ASSERT_FALSE(bank_id.empty());
    // The right options are "Lima" and "Al-Qur'an", being first in their lists. The answers picked
    // later depend on this order.
    for (const auto& q : {Question("Rukun Islam ada berapa?", {"Lima", "Enam", "Empat"}),
                          Question("Kitab suci umat Islam?", {"Al-Qur'an", "Weda", "Tripitaka"})}) {
        auto made = Staff("POST", "/api/v1/soals?banksoal_id=" + bank_id, q);
        ASSERT_EQ(made.status, 200) << made.body;
    }

    // Participants from the workbook, naming the religion by its code.
    const testsupport::Sheet roster = {{"Sesi", "No Ujian", "Nama", "Password", "Jurusan", "Agama"},
                                       {"1", "UH-001", "Aisyah", "mawar-17", "IPA", "ISL"},
                                       {"1", "UH-002", "Bilal", "melati-23", "IPA", "ISL"}};
    // Two participants are imported but just UH-001 sits the exam, which is why one result row is
    // expected at the end.
    auto imported = testsupport::HttpUpload(srv_->Url("/api/v1/pesertas-master"),
                                            {"Authorization: Bearer " + staff_}, "master",
                                            "peserta.xlsx", testsupport::WorkbookBytes(roster));
    ASSERT_EQ(imported.status, 200) << imported.body;

    // Today's schedule, from now on, entered with an exam token; then active.
    const auto [today, now] = LocalNow();
    // The start is the current minute, so the exam is already open when the participant arrives.
    // The token setting is what makes the enrolment below ask for a code.
    auto jadwal = Staff("POST", "/api/v1/jadwals",
                        bj::serialize(bj::object{{"alias", "Ulangan PAI"},
                                                 {"participant", "CP"},
                                                 {"banksoal_id", bj::array{bj::value(bank_id)}},
                                                 {"lama", 60},
                                                 {"min_test", 0},
                                                 {"tanggal", today},
                                                 {"waktu", now},
                                                 {"setting", bj::object{{"token", true}}}}));
    ASSERT_EQ(jadwal.status, 200) << jadwal.body;
    const std::string jadwal_id = IdWhere(Staff("GET", "/api/v1/jadwals"), "alias", "Ulangan PAI");
    ASSERT_FALSE(jadwal_id.empty());
    ASSERT_EQ(Staff("POST", "/api/v1/jadwals/" + jadwal_id + "/status", R"({"status":1})").status,
              200);
    ASSERT_EQ(Staff("POST", "/api/v1/tokens").status, 200);
    // Kept in a variable because Rows returns a reference into it and it is read twice.
    auto tokens = JsonOf(Staff("GET", "/api/v1/tokens"));
    ASSERT_FALSE(Rows(tokens).empty());
    const std::string code(Rows(tokens).at(0).at("token").as_string());

    // The participant's device, sign-in, today's list and enrolment.
    auto device =
        Http("POST", srv_->Url("/api/v1/zux-browser/devices"), {"Content-Type: application/json"},
             R"({"device_id":"lab-1-pc-07","device_os":"Linux","device_name":"web"})");
    // The device is registered under the same device_id the sign-in then sends.
    ASSERT_EQ(device.status, 200) << device.body;
    auto signin =
        Http("POST", srv_->Url("/api/v1/token-peserta/generate"),
             {"Content-Type: application/json", "User-Agent: Mozilla/5.0 (X11; Linux x86_64)"},
             R"({"no_ujian":"UH-001","password":"mawar-17","device_id":"lab-1-pc-07"})");
    ASSERT_EQ(signin.status, 200) << signin.body;
    student_ = std::string(JsonOf(signin).at("data").at("token").as_string());
    auto list = Student("GET", "jadwal");
    ASSERT_EQ(list.status, 200) << list.body;
    ASSERT_EQ(IdWhere(list, "alias", "Ulangan PAI"), jadwal_id) << list.body;
    // Tried before the real code, so the test also shows that a refused attempt does not block the
    // enrolment that follows.
    auto wrong =
        Student("POST", "enroll", R"({"jadwal_id":")" + jadwal_id + R"(","token":"----"})");
    EXPECT_EQ(wrong.status, 500) << "a token that is not today's is refused";
    auto enrolled = Student("POST", "enroll",
                            R"({"jadwal_id":")" + jadwal_id + R"(","token":")" + code + "\"}");
    ASSERT_EQ(enrolled.status, 200) << enrolled.body;
    // Asked between enrolling and starting: can_start has to be true before the start request is
    // made.
    auto inquiry = Student("GET", "inquiry");
    ASSERT_EQ(inquiry.status, 200) << inquiry.body;
    ASSERT_EQ(JsonOf(inquiry).at("data").at("can_start"), true) << inquiry.body;
    auto started = Student("GET", "start");
    ASSERT_EQ(started.status, 200) << started.body;

    // The paper: one right answer and one wrong one, then finish.
    auto paper = Student("GET", "delta");
    ASSERT_EQ(paper.status, 200) << paper.body;
    // Takes its own copy of the list, as the parsed reply is gone after this statement.
    const auto answers = JsonOf(paper).at("data").at("answers").as_array();
    ASSERT_EQ(answers.size(), 2u) << paper.body;
    for (const auto& slot : answers) {
        const auto& question = slot.at("question");
        // The question is recognised by its text, so the slots may arrive in any order. "Rukun"
        // gets the right answer "Lima", the other one the wrong answer "Weda".
        const bool first = question.at("question").as_string().find("Rukun") != bj::string::npos;
        const std::string pick = first ? "Lima" : "Weda";
        std::string option;
        // Submitting needs the option's id, so the displayed text is searched for the pick. If
        // nothing matches, option stays empty and the assertion below prints the paper.
        for (const auto& o : question.at("qanswers").as_array()) {
            if (o.at("text_jawaban").as_string().find(pick) != bj::string::npos) {
                option = std::string(o.at("id").as_string());
            }
        }
        ASSERT_FALSE(option.empty()) << paper.body;
        auto submitted = Student(
            "POST", "submit", bj::serialize(bj::object{{"id", slot.at("id")}, {"jawab", option}}));
        ASSERT_EQ(submitted.status, 200) << submitted.body;
    }
    auto finished = Student("POST", "finish");
    ASSERT_EQ(finished.status, 200) << finished.body;

    // The result, for staff and as a workbook they can download.
    auto results = Staff("GET", "/api/v1/hasil-ujians?jadwal_id=" + jadwal_id);
    ASSERT_EQ(results.status, 200) << results.body;
    // A copy again, since Rows would otherwise refer into a temporary.
    const auto rows = Rows(JsonOf(results));
    ASSERT_EQ(rows.size(), 1u) << results.body;
    EXPECT_EQ(rows[0].at("peserta").at("no_ujian"), "UH-001");
    // One of two questions at 50 points each is right, giving 50. Converting to double accepts the
    // number whether the JSON writes it as 50 or 50.0.
    EXPECT_EQ(rows[0].at("check_point").to_number<double>(), 50.0);
    EXPECT_EQ(rows[0].at("code01_correct"), 1);
    EXPECT_EQ(rows[0].at("code01_wrong"), 1);
    auto excel =
        Staff("GET", "/api/v1/hasil-ujians/excel?jadwal_id=" + jadwal_id + "&excel_type=1");
    ASSERT_EQ(excel.status, 200) << excel.body;
    const std::string url(JsonOf(excel).at("data").as_string());
    // The link has to begin with the server's own address followed by a single slash, which fails
    // if the trailing "/" of the asset base were doubled.
    EXPECT_EQ(url.rfind(srv_->Url("/wormhole/"), 0), 0u) << url;
    // Fetched without a bearer token, using the link exactly as it was returned.
    auto workbook = Http("GET", url);
    EXPECT_EQ(workbook.status, 200) << url;
    // An XLSX file is a ZIP archive, and those begin with the letters PK.
    EXPECT_EQ(workbook.body.rfind("PK", 0), 0u) << "an XLSX archive";

    // Where to point the browser was printed once the socket listened.
    EXPECT_NE(srv_->Stdout().find("Listening on " + srv_->Url("") + "\n"), std::string::npos)
        << srv_->Stdout();
}

}  // namespace
