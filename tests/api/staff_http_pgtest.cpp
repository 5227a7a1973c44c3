// Staff features over real HTTP against the real binary and database:
// settings packages, dashboard shortcuts, feature information, staff users
// and their workbook import, and every guarded read route for the head role.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "internal/component/database.hpp"
#include "internal/util/bcrypt.hpp"
#include "internal/util/json.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;

using testsupport::Http;
using testsupport::HttpReply;
using testsupport::kNotFound;

// Expected texts are compared with the reply's message character for character, so a reworded
// server message has to be changed here too.
constexpr const char* kEmailUsed = "email sudah digunakan, silakan pakai email lain";
constexpr const char* kBadTemplate = "invalid format template";
constexpr const char* kTooLong = "bcrypt: password length exceeds 72 bytes";
constexpr const char* kInvalid =
    "beberapa data yang dikirim tidak valid, pastikan semua field terisi";
// The one package value that is not empty when the settings table has no rows:
// SettingsPackagesOnAnEmptyTable expects it for EXAM_TEXT_FINISH_PARSEDXX88.
constexpr const char* kFinishDefault =
    "<p>Ujian ini hanyalah salah satu dari banyak langkah yang akan kalian lalui. Dan "
    "<strong>hari ini</strong>, kalian membuktikan bahwa kalian mampu. Banggalah pada diri "
    "kalian sendiri!</p>";

using testsupport::Sheet;

using testsupport::WorkbookBytes;

bj::value Json(const HttpReply& r) { return testsupport::JsonOf(r); }

// What a reply must be: a bare reply (empty message) or an envelope.
struct Want {
    int status;
    std::string message;
    // Read only when message is empty. A Want of {400, "", "Bad Request"} compares the whole body
    // with that text, while {500, kNotFound} expects a JSON envelope.
    std::string bare = "";  // the bare body when message is empty
};

// Checks the status first, then either the whole bare body or the envelope's message and code. The
// code is derived from the expected status: 200 needs "00", 412 needs "12", and anything else,
// such as 401, 403 or 500, needs "01".
void ExpectReply(const HttpReply& r, const Want& w) {
    EXPECT_EQ(r.status, w.status) << r.body;
    if (w.message.empty()) {
        EXPECT_EQ(r.body, w.bare);
        return;
    }
    auto v = util::json::Parse(r.body);
    // The object check comes before the at() calls, which throw on a value of another kind. The
    // assertion returns from this helper only, so the calling test goes on after a failure here.
    ASSERT_TRUE(v.has_value() && v->is_object()) << r.body;
    EXPECT_EQ(v->at("message").as_string(), w.message);
    EXPECT_EQ(v->at("code"), w.status == 200 ? "00" : w.status == 412 ? "12" : "01");
}

// One multipart POST with a single file part.
HttpReply UploadFile(const std::string& url,
                     const std::string& token,
                     const std::string& field,
                     const std::string& data) {
    // The client's file name climbs two folders on purpose, so every import also runs with a name
    // that holds path parts.
    return testsupport::HttpUpload(url, {"Authorization: Bearer " + token}, field,
                                   "../../users.xlsx", data);
}

// Each test gets its own running server, a staff account with the role "EVIL" and a private upload
// folder. SetUp builds them in that order of need: database rows, folder, server, login. TearDown
// also has to cope with a SetUp that stopped halfway.
class StaffHttpTest : public testsupport::HttpTest {
protected:
    // Kept apart from SetUp so that a test can start a second server with the same settings plus
    // its own, as DeadlinesHoldWhileATableIsLocked does.
    std::map<std::string, std::string> Env() const {
        auto env = testsupport::DbEnv(db_.Part());
        env["SERVER_WS_ACTIVE"] = "true";
        env["SERVER_CACHE_IN_EXAM_ENABLE"] = "true";
        return env;
    }

    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        // Kept for UserErrorsWithTheirMessages, which compares the stored password column with it
        // to show that no failed request replaced a password.
        hash_ = testsupport::kStaffPasswordHash;
        AddStaff({testsupport::kEvilUser});
        // Gives the head role every code the menus table holds, so a refusal in these tests comes
        // from something other than a missing menu code.
        db_.Exec("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");

        // The server streams uploads into TMPDIR: a folder of this test, so
        // leftovers are seen. The child process inherits it at fork.
        tmp_ = fs::path(::testing::TempDir()) /
               ("staff-http-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short can leave a folder of the same name behind. Clearing it first
        // makes UploadsLeft report only files of the current test.
        fs::remove_all(tmp_);
        fs::create_directories(tmp_ / "uploads");
        const char* old = std::getenv("TMPDIR");
        // The text is copied because the setenv call below may invalidate the pointer from getenv.
        // Afterwards the pointer itself is only compared with null, to tell an unset variable from
        // an empty one.
        std::string old_tmpdir = old == nullptr ? "" : old;
        ::setenv("TMPDIR", (tmp_ / "uploads").c_str(), 1);
        srv_ = std::make_unique<testsupport::ServerProcess>(Env());
        // The result is kept and asserted only after TMPDIR is restored. An assertion at this
        // point would return at once on failure and leave the changed variable to the tests that
        // follow in the same process.
        bool started = srv_->Start();
        if (old == nullptr) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", old_tmpdir.c_str(), 1);
        }
        ASSERT_TRUE(started) << srv_->Stderr();
        // Needs the running server and the account added above. Import sends this token, and a
        // test that restarts the server logs in again to replace it.
        token_ = Login("evil@sekolah.id");
    }

    void TearDown() override {
        // The server goes first, so it is no longer using the upload folder when that is deleted.
        // Both steps accept a SetUp that failed early: reset does nothing on a null pointer, and
        // an empty tmp_ is skipped.
        srv_.reset();
        if (!tmp_.empty()) {
            fs::remove_all(tmp_);
        }
    }

    std::string Workbook(const Sheet& rows) { return WorkbookBytes(rows); }

    HttpReply Import(const std::string& field, const std::string& data) {
        return UploadFile(srv_->Url("/api/v1/users-master"), token_, field, data);
    }

    // Names come in whatever order the directory yields them. The callers compare with an empty
    // list, so the order does not matter; a comparison with several names would need a sort.
    std::vector<std::string> UploadsLeft() const {
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(tmp_ / "uploads")) {
            left.push_back(e.path().filename().string());
        }
        return left;
    }

    // TMPDIR as the running server sees it, from its process environment.
    std::string ServerTmpDir() const {
        // The path of this server's env file serves as the search key: the process whose command
        // line contains it is taken to be the server, which keeps servers of parallel runs apart.
        const std::string env_file = srv_->Dir() + "/test.env";
        for (const auto& p : fs::directory_iterator("/proc")) {
            std::ifstream cmd(p.path() / "cmdline", std::ios::binary);
            // The arguments in cmdline are separated by NUL bytes, so the file is read whole in
            // binary. Entries of /proc that are not processes have no cmdline; the read then
            // yields an empty string, which cannot match.
            std::string args((std::istreambuf_iterator<char>(cmd)), {});
            if (args.find(env_file) == std::string::npos) {
                continue;
            }
            std::ifstream env(p.path() / "environ", std::ios::binary);
            std::string entry;
            // Entries in environ end in NUL rather than a newline, hence the delimiter.
            while (std::getline(env, entry, '\0')) {
                if (entry.starts_with("TMPDIR=")) {
                    // Seven is the length of "TMPDIR=", so "TMPDIR=/tmp/a" gives "/tmp/a".
                    return entry.substr(7);
                }
            }
        }
        // Empty when no process matched or none of the matches had the variable, which makes the
        // caller's comparison with the upload folder fail.
        return "";
    }

    std::string hash_;
    fs::path tmp_;
};

TEST_F(StaffHttpTest, HeadRoleReadsEveryGuardedRoute) {
    REQUIRE_PG(db_);
    struct Case {
        const char* path;
        bool guarded;  // a token is required
    };
    std::vector<Case> cases = {
        {"/api/v1/token/validate", true}, {"/api/v1/users", true},
        {"/api/v1/users-select", true},   {"/api/v1/settings/codes?pc=INSTANT_NAME", true},
        {"/api/v1/menus", true},          {"/api/v1/role-menus", true},
        {"/api/v1/shortcuts", true},      {"/api/v1/settings?pc=vvFPPTu-dashboard-admin", false},
        {"/api/v1/info-features", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ExpectReply(Call("GET", c.path), {200, "success"});
        // The same path without a token shows both sides of the guard: 401 on a guarded route, 200
        // on an open one.
        auto anonymous = Http("GET", srv_->Url(c.path));
        EXPECT_EQ(anonymous.status, c.guarded ? 401 : 200) << anonymous.body;
    }
    // The head role's reads show what the fixture holds.
    auto users = Json(Call("GET", "/api/v1/users"));
    // The whole array is compared, so an additional user or field in the reply fails the test too.
    // The account added in SetUp is the only one, and its missing creation time is shown as "".
    auto want = util::json::Parse(
        R"([{"id":"u-evil","name":"Kepala","email":"evil@sekolah.id","role":"EVIL","created_at":""}])");
    EXPECT_EQ(users.at("data"), *want);
    auto features = Json(Call("GET", "/api/v1/info-features"));
    // With nothing stored, the features come back as an empty object and the shortcuts as an empty
    // array, never as null.
    EXPECT_EQ(features.at("data"), bj::object{});
    auto shortcuts = Json(Call("GET", "/api/v1/shortcuts"));
    EXPECT_EQ(shortcuts.at("data"), bj::array{});
}

TEST_F(StaffHttpTest, SettingsPackagesOnAnEmptyTable) {
    REQUIRE_PG(db_);
    // The values expected below are the ones given without any stored row, so a seeded settings
    // table would make them meaningless.
    ASSERT_EQ(Q("SELECT count(*) FROM settings"), "0");
    struct Case {
        const char* package;
        // The reply may hold these in any order, but they must be written here in ascending order,
        // because the received codes are sorted before the two lists are compared.
        std::vector<std::string> codes;  // the package's own codes, any order
        std::string cache_control;
    };
    // These follow the package's own codes in every reply, in exactly this order. The first
    // package therefore has 4 + 3 = 7 entries and the second 8 + 3 = 11.
    const std::vector<std::string> tail = {"SOCKET_ACTIVE", "AI_ACTIVE", "ZUX_VERSION"};
    std::vector<Case> cases = {
        {"vvFPPTu-dashboard-admin",
         {"INSTANT_CITY", "INSTANT_KOP_1712LGX", "INSTANT_LOGO_1712LGX", "INSTANT_NAME"},
         ""},
        {"or1F6hqi-exam-site",
         {"AUTO_BLOCK", "EXAM_TEXT_FINISH_PARSEDXX88", "EXAM_TEXT_WELCOME_PARSEDXX88", "EXAM_THEME",
          "INSTANT_CITY", "INSTANT_LOGO_1712LGX", "INSTANT_NAME", "SECRET_ZUX_LOGOUT_ACTIVE"},
         "max-age=60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        auto r = Http("GET", srv_->Url(std::string("/api/v1/settings?pc=") + c.package));
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.Header("cache-control"), c.cache_control);
        auto v = Json(r);
        const auto& data = v.at("data").as_array();
        // Fatal because the index arithmetic below depends on it: tail[i - c.codes.size()] and
        // data.size() - 3 would run out of range on a reply of another length.
        ASSERT_EQ(data.size(), c.codes.size() + tail.size());
        std::vector<std::string> own;
        for (std::size_t i = 0; i < data.size(); ++i) {
            std::string code(data[i].at("code").as_string());
            std::string value(data[i].at("value").as_string());
            // For the first package, entries 0 to 3 are its own codes and entry 4 is compared with
            // tail[0]. The fixed entries are thus checked by position, the others as a sorted set.
            if (i >= c.codes.size()) {
                EXPECT_EQ(code, tail[i - c.codes.size()]);
                continue;
            }
            own.push_back(code);
            EXPECT_EQ(value, code == "EXAM_TEXT_FINISH_PARSEDXX88" ? kFinishDefault : "") << code;
        }
        std::sort(own.begin(), own.end());
        EXPECT_EQ(own, c.codes);
        // Counted from the end, so the same three checks fit packages of different lengths:
        // SOCKET_ACTIVE, then AI_ACTIVE, then ZUX_VERSION.
        EXPECT_EQ(data[data.size() - 3].at("value"), "Y");
        EXPECT_EQ(data[data.size() - 2].at("value"), "N");
        EXPECT_EQ(data[data.size() - 1].at("value"), "4.6.3-KORVELA-RELEASE");
    }

    // A missing and an empty package name are both refused with a bare 400, while a name that is
    // given but unknown gets an envelope with 500.
    ExpectReply(Http("GET", srv_->Url("/api/v1/settings")), {400, "", "Bad Request"});
    ExpectReply(Http("GET", srv_->Url("/api/v1/settings?pc=")), {400, "", "Bad Request"});
    ExpectReply(Http("GET", srv_->Url("/api/v1/settings?pc=nope")),
                {500, "package setting not found"});
    ExpectReply(Call("GET", "/api/v1/settings/codes"), {400, "", "Bad Request"});
    // The empty item between the two commas is tolerated. Unlike the package route, this one fills
    // in no defaults, so codes without a row are simply absent.
    auto none = Json(Call("GET", "/api/v1/settings/codes?pc=INSTANT_NAME,,AUTO_BLOCK"));
    EXPECT_EQ(none.at("data"), bj::array{});

    // An edit of a code without a row changes nothing; a bad body is bare.
    ExpectReply(Call("PATCH", "/api/v1/settings", R"([{"code":"INSTANT_NAME","value":"SMA"}])"),
                {200, "success"});
    EXPECT_EQ(Q("SELECT count(*) FROM settings"), "0");
    ExpectReply(Call("PATCH", "/api/v1/settings", R"({"code":"A"})"), {400, "", "Bad Request"});
    ExpectReply(Http("PATCH", srv_->Url("/api/v1/settings"), {}, "[]"), {401, "unauthenticated"});
}

TEST_F(StaffHttpTest, ShortcutErrorsAndOwnership) {
    REQUIRE_PG(db_);
    // The first two bodies can be read and fail on the image, which gives an envelope with 500.
    // The other three cannot be read into a shortcut at all and get a bare 422.
    std::vector<std::pair<std::string, Want>> failures = {
        {R"({"name":"x","destination":"y","icon64":"data:image/gif;base64,R0lGODlhAQABAAAAACw="})",
         {500, "invalid image, extension not support"}},
        {R"({"name":"x","destination":"y","icon64":"http://a/b.png"})",
         {500, "invalid image, base64 invalid cannot read the stream"}},
        {"name=x", {422, "", "Unprocessable Entity"}},
        {"", {422, "", "Unprocessable Entity"}},
        {R"({"name":5})", {422, "", "Unprocessable Entity"}},
    };
    for (const auto& [body, want] : failures) {
        SCOPED_TRACE(body);
        ExpectReply(Call("POST", "/api/v1/shortcuts", body), want);
    }
    EXPECT_EQ(Q("SELECT count(*) FROM shortcuts"), "0");

    ExpectReply(Call("POST", "/api/v1/shortcuts",
                     R"({"name":"Bank","destination":"/adm/banksoal","icon64":""})"),
                {200, "success"});
    // A row of another user with a known id, used both for the listing and for the attempt to
    // delete it.
    db_.Exec(
        "INSERT INTO shortcuts (id, user_id, name, destination, icon) VALUES "
        "('01HZZZZZZZZZZZZZZZZZZZZZZB', 'u-other', 'b', '/b', NULL)");
    auto listed = Json(Call("GET", "/api/v1/shortcuts"));
    const auto& list = listed.at("data").as_array();
    ASSERT_EQ(list.size(), 1u) << "another user's shortcut is not listed";
    // Keys are collected into a list because comparing two JSON objects ignores their order; this
    // way the order of the fields in the reply is checked as well.
    std::vector<std::string> keys;
    for (const auto& kv : list[0].as_object()) {
        keys.emplace_back(kv.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "destination", "icon"}));
    EXPECT_EQ(list[0].at("name"), "Bank");
    EXPECT_EQ(list[0].at("icon"), "");
    std::string own_id(list[0].at("id").as_string());
    EXPECT_EQ(own_id.size(), 26u);
    EXPECT_EQ(Q("SELECT user_id FROM shortcuts WHERE id = '" + own_id + "'"), "u-evil");

    struct Case {
        std::string id;
        std::string left;  // ids still stored afterwards
    };
    // The cases run in sequence and each expects what the earlier ones left, so own_id has to be
    // deleted last. The expected text also relies on the fixed id sorting before the generated
    // one.
    std::vector<Case> deletes = {
        {"01HZZZZZZZZZZZZZZZZZZZZZZB", "01HZZZZZZZZZZZZZZZZZZZZZZB," + own_id},
        {"unknown", "01HZZZZZZZZZZZZZZZZZZZZZZB," + own_id},
        {own_id, "01HZZZZZZZZZZZZZZZZZZZZZZB"},
    };
    for (const auto& c : deletes) {
        SCOPED_TRACE(c.id);
        // Deleting another user's shortcut or an unknown id also answers 200, so only the stored
        // ids in the next check tell whether anything was removed.
        ExpectReply(Call("DELETE", "/api/v1/shortcuts/" + c.id), {200, "success"});
        EXPECT_EQ(Q("SELECT string_agg(id, ',' ORDER BY id) FROM shortcuts"), c.left);
    }

    db_.Exec(
        "INSERT INTO feature_infos (id, name, code, content) VALUES "
        "(1, 'Bank', 'BANK', 'info/bank.pdf')");
    auto features = Json(Http("GET", srv_->Url("/api/v1/info-features")));
    // The asset base URL of the env file ends in "/", which the address drops.
    EXPECT_EQ(features.at("data"), (bj::object{{"BANK", srv_->Url("/wormhole/info/bank.pdf")}}));
}

TEST_F(StaffHttpTest, UserErrorsWithTheirMessages) {
    REQUIRE_PG(db_);
    // This account starts with the role "EVIL" so that its login can read the shortcuts until the
    // role is changed near the end of the test.
    AddStaff({{"u-eval", "Guru", "guru@sekolah.id", "EVIL"}});
    // One byte above the 72 that bcrypt accepts.
    const std::string long_pw(73, 'p');
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        std::string body;
        Want want;
    };
    std::vector<Case> cases = {
        {"store: e-mail of another account",
         "POST",
         "/api/v1/users",
         R"({"name":"B","email":"guru@sekolah.id","password":"p","role":"EVAL"})",
         {500, kEmailUsed}},
        {"store: password over 72 bytes",
         "POST",
         "/api/v1/users",
         R"({"name":"C","email":"c@x.id","role":"EVAL","password":")" + long_pw + "\"}",
         {500, kTooLong}},
        {"store: invalid e-mail",
         "POST",
         "/api/v1/users",
         R"({"name":"D","email":"d@","role":"EVAL"})",
         {412, kInvalid}},
        {"store: unreadable body",
         "POST",
         "/api/v1/users",
         R"({"name":)",
         {400, "", "Bad Request"}},
        {"update: unknown id",
         "PUT",
         "/api/v1/users/nobody",
         R"({"name":"N","email":"free@x.id","role":"EVAL"})",
         {500, kNotFound}},
        {"update: e-mail of another account",
         "PUT",
         "/api/v1/users/u-eval",
         R"({"name":"N","email":"evil@sekolah.id","role":"EVAL"})",
         {500, kEmailUsed}},
        {"update: password over 72 bytes",
         "PUT",
         "/api/v1/users/u-eval",
         R"({"name":"N","email":"guru@sekolah.id","role":"EVAL","password":")" + long_pw + "\"}",
         {500, kTooLong}},
        {"update-me: e-mail of another account",
         "PUT",
         "/api/v1/users-me",
         R"({"name":"K","email":"guru@sekolah.id","role":"EVIL"})",
         {500, kEmailUsed}},
        {"delete: unknown id", "DELETE", "/api/v1/users/nobody", "", {500, kNotFound}},
        {"delete many: empty list",
         "POST",
         "/api/v1/users-delete",
         R"({"id":[]})",
         {500, kNotFound}},
        {"delete many: unreadable body",
         "POST",
         "/api/v1/users-delete",
         R"({"id":"x"})",
         {400, "", "Bad Request"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectReply(Call(c.method, c.path, c.body), c.want);
    }
    // One line per account, ordered by id, with the password reduced to whether it still equals
    // the hash it was seeded with. A single comparison thus covers the rows the cases tried to
    // change and any account wrongly created.
    EXPECT_EQ(Q("SELECT string_agg(id || '|' || name || '|' || email || '|' || role || '|' || "
                "(password = '" +
                hash_ + "'), ',' ORDER BY id) FROM users"),
              "u-eval|Guru|guru@sekolah.id|EVIL|true,u-evil|Kepala|evil@sekolah.id|EVIL|true")
        << "no failure changed a row";

    // A changed role takes effect at the next request of an open login (the
    // role "OPRA" holds no action code here), and a deleted account's login
    // fails its next token check.
    std::string guru = Login("guru@sekolah.id");
    ExpectReply(Call("GET", "/api/v1/shortcuts", "", guru), {200, "success"});
    ExpectReply(Call("PUT", "/api/v1/users/u-eval",
                     R"({"name":"Guru","email":"guru@sekolah.id","role":"OPRA"})"),
                {200, "success"});
    // The same token as in the successful call above, with no new login in between.
    EXPECT_EQ(Call("GET", "/api/v1/shortcuts", "", guru).status, 403);
    ExpectReply(Call("DELETE", "/api/v1/users/u-eval"), {200, "success"});
    EXPECT_EQ(Call("GET", "/api/v1/token/validate", "", guru).status, 400);
    // Deleting the account removes its tokens from the table too, instead of leaving rows that
    // point to a missing user.
    EXPECT_EQ(Q("SELECT count(*) FROM personal_access_tokens WHERE tokenable_id = 'u-eval'"), "0");
}

TEST_F(StaffHttpTest, ImportFromWorkbook) {
    REQUIRE_PG(db_);
    const std::vector<std::string> header = {"Nama", "Email", "Password"};
    // Without this check the empty folder expected below would prove nothing, since the server
    // might be writing its uploads somewhere else.
    ASSERT_EQ(ServerTmpDir(), (tmp_ / "uploads").string()) << "leftovers would not be seen";

    // A good sheet; the fourth column is ignored and every role is "EVAL".
    ExpectReply(
        Import(
            "master",
            Workbook({header, {"Ani", "ani@x.id", "pw1"}, {"Bayu", "bayu@x.id", "pw2", "EVIL"}})),
        {200, "success"});
    EXPECT_EQ(Q("SELECT string_agg(name || '|' || email || '|' || role || '|' || "
                "(created_at IS NOT NULL), ',' ORDER BY name) FROM users WHERE id <> 'u-evil'"),
              "Ani|ani@x.id|EVAL|true,Bayu|bayu@x.id|EVAL|true");
    // A bcrypt hash contains a random salt, so the stored value cannot be compared with a fixed
    // text and has to be verified against the password.
    EXPECT_TRUE(util::bcrypt::Verify("pw2", Q("SELECT password FROM users WHERE name = 'Bayu'")));
    EXPECT_EQ(UploadsLeft(), std::vector<std::string>{}) << "the upload is removed";

    // The cases of the sheet itself are the service's; here only that a
    // refused upload leaves nothing behind in the server's folder either.
    ExpectReply(Import("master", Workbook({header, {"Citra", "citra@x.id", "pw3"}, {"Dewi"}})),
                {500, kBadTemplate});
    // The three are the head account, Ani and Bayu. Citra's row is complete but stands in the same
    // sheet as Dewi's incomplete one, so an import is stored as a whole or not at all.
    EXPECT_EQ(Q("SELECT count(*) FROM users"), "3");
    EXPECT_EQ(UploadsLeft(), std::vector<std::string>{});
}

TEST_F(StaffHttpTest, AccountsHoldUnderRacesAndPasswordChanges) {
    REQUIRE_PG(db_);
    // Sixteen creates of one address at once: one account, the others told so.
    std::vector<HttpReply> replies(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // The index is captured by value because the loop changes it while the threads run. Each
        // thread writes only its own element of a vector that is never resized, so no lock is
        // needed.
        threads.emplace_back([&, i] {
            replies[i] = Call("POST", "/api/v1/users",
                              R"({"name":"Guru","email":"guru@x.id","password":"p)" +
                                  std::to_string(i) + R"(","role":"EVAL"})");
        });
    }
    // All threads must be finished before the replies are read below.
    for (auto& t : threads) {
        t.join();
    }
    int created = 0;
    for (const auto& r : replies) {
        if (r.status == 200) {
            ++created;
        } else {
            // A loser of the race has to get the ordinary message about a used address, not a
            // database error about a duplicate.
            ExpectReply(r, {500, kEmailUsed});
        }
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(Q("SELECT count(*) FROM users WHERE email = 'guru@x.id'"), "1");

    // No account without a password, and no text with NUL in it.
    auto nopw = Call("POST", "/api/v1/users", R"({"name":"A","email":"a@x.id","role":"EVAL"})");
    ExpectReply(nopw, {412, kInvalid});
    EXPECT_EQ(Json(nopw).at("data"), bj::parse(R"({"password":["Field Password wajib diisi"]})"));
    ExpectReply(
        Http("POST", srv_->Url("/api/v1/token/generate"), {"Content-Type: application/json"},
             R"({"email":"evil@sekolah.id\u0000zzz","password":"rahasia123"})"),
        {400, "", "Bad Request"});

    // A new password ends the other sessions of the account, not the one
    // that set it; a new name alone ends none.
    std::string other = Login("evil@sekolah.id");
    // The account keeps its own e-mail address here, which does not count as one used by another
    // account.
    ExpectReply(
        Call("PUT", "/api/v1/users-me", R"({"name":"Kepala Sekolah","email":"evil@sekolah.id"})"),
        {200, "success"});
    ExpectReply(Call("GET", "/api/v1/token/validate", "", other), {200, "success"});
    ExpectReply(Call("PUT", "/api/v1/users-me",
                     R"({"name":"Kepala","email":"evil@sekolah.id","password":"baru456"})"),
                {200, "success"});
    ExpectReply(Call("GET", "/api/v1/token/validate", "", other),
                {400, "error when solve user credential"});
    // token_ is the session that sent the new password, and it stays valid while the other one was
    // refused just above.
    ExpectReply(Call("GET", "/api/v1/token/validate"), {200, "success"});
}

TEST_F(StaffHttpTest, SettingsNeedTheRoleMenuCode) {
    REQUIRE_PG(db_);
    AddStaff({testsupport::kEvalUser});
    db_.Exec("INSERT INTO role_menus (role_code, menu_code) VALUES ('EVAL', '0003A')");
    ExpectReply(Call("POST", "/api/v1/role-menus", R"({"code":"EVAL","menus":["0003A"]})"),
                {200, "success"});
    std::string teacher = Login("eval@sekolah.id");
    const std::string denied = "oops.., kamu tidak diizinkan untuk mengakses menu ini";
    // The role holds only the menu code "0003A", which opens neither writing settings nor reading
    // them by code.
    ExpectReply(
        Call("PATCH", "/api/v1/settings", R"([{"code":"INSTANT_NAME","value":"x"}])", teacher),
        {403, denied});
    ExpectReply(Call("GET", "/api/v1/settings/codes?pc=SECRET_ZUX_BROWSER", "", teacher),
                {403, denied});
    // The same request with the head role's token succeeds, which shows that the refusal above
    // came from the role and not from the code asked for.
    ExpectReply(Call("GET", "/api/v1/settings/codes?pc=SECRET_ZUX_BROWSER"), {200, "success"});
}

TEST_F(StaffHttpTest, DeadSessionsShowNoDriverText) {
    REQUIRE_PG(db_);
    // Makes the server use the database once before its sessions are cut, so there is an open
    // session that can die.
    ExpectReply(Call("GET", "/api/v1/users"), {200, "success"});
    // Ends every other session of this test's database. The session running the statement is left
    // out, since it would otherwise cut itself off.
    Q("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
      "AND pid <> pg_backend_pid()");
    int ok = 0;
    for (int i = 0; i < 6; ++i) {
        auto r = Call("GET", "/api/v1/users");
        if (r.status == 200) {
            ++ok;
            continue;
        }
        // A failure names the request, never the driver's words.
        EXPECT_EQ(r.status, 500) << r.body;
        std::string msg(Json(r).at("message").as_string());
        // The text ends in the id that the reply also carries in its x-request-id header, so a
        // reported message can be matched to its request.
        EXPECT_EQ(msg,
                  "terjadi kesalahan pada server, kode permintaan: " + r.Header("x-request-id"));
    }
    // One of the six requests may still meet a dead session; a second failure would mean that such
    // a session was used again.
    EXPECT_GE(ok, 5) << "a dead session was handed out again";
}

TEST_F(StaffHttpTest, DeadlinesHoldWhileATableIsLocked) {
    REQUIRE_PG(db_);
    using Clock = std::chrono::steady_clock;
    // Every route's limit (the users list has 15 s) is cut to this, so the
    // test waits out a limit without waiting out the real one.
    constexpr int kLimitSeconds = 5;
    // The server from SetUp has to be replaced because the limit is passed through the
    // environment, which a running process does not read anew. The old token_ is replaced after
    // the restart as well.
    srv_.reset();
    auto env = Env();
    env["TEST_ROUTE_LIMIT_MS"] = std::to_string(kLimitSeconds * 1000);
    srv_ = std::make_unique<testsupport::ServerProcess>(env);
    ASSERT_TRUE(srv_->Start()) << srv_->Stderr();
    token_ = Login("evil@sekolah.id");
    // Has to run before the lock is taken, because from then on any statement that reads the users
    // table blocks.
    ExpectReply(Call("GET", "/api/v1/users"), {200, "success"});  // the token is cached
    // A separate connection holds the lock, since it lasts as long as its transaction and the
    // fixture's own connection should stay free.
    PGconn* lock = PQconnectdb(component::ConnectionInfo(db_.Part()).c_str());
    ASSERT_EQ(PQstatus(lock), CONNECTION_OK) << PQerrorMessage(lock);
    PQclear(PQexec(lock, "BEGIN"));
    // LOCK TABLE needs the transaction opened above. This is the one lock mode that blocks plain
    // SELECT statements too, so reading the user list has to wait.
    PQclear(PQexec(lock, "LOCK TABLE users IN ACCESS EXCLUSIVE MODE"));

    // More waiting requests than the server has database workers.
    struct Waited {
        HttpReply reply;
        double seconds = 0;
    };
    // Sized in full before the first thread starts, so the references the threads hold to their
    // elements stay valid.
    std::vector<Waited> waited(80);
    std::vector<std::thread> threads;
    for (auto& w : waited) {
        threads.emplace_back([&] {
            auto start = Clock::now();
            w.reply = Call("GET", "/api/v1/users");
            w.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        });
    }
    // Long enough for the requests to arrive and block, yet well below the limit of 5 seconds, so
    // they are still waiting when the other route is tried.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // A route without the database is not queued behind them.
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        ExpectReply(Http("GET", srv_->Url("/api/v1/matrix")), {200, "success"});
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 3.0);
    }
    // The threads are joined while the lock is still held. Releasing it earlier would let some
    // requests succeed, and the 500 expected from each would no longer hold.
    for (auto& t : threads) {
        t.join();
    }
    PQclear(PQexec(lock, "ROLLBACK"));
    PQfinish(lock);
    // Each waited for the lock or a connection at most its limit, counted
    // from its arrival, and was told so.
    for (const auto& w : waited) {
        EXPECT_EQ(w.reply.status, 500) << w.reply.body;
        // The bound is 5 + 4 = 9 seconds. A limit that started only after a wait in the queue
        // would show: 5 seconds queued plus 5 at the lock make 10.
        EXPECT_LT(w.seconds, kLimitSeconds + 4.0);
    }
    // Once the lock is gone the same route works again, so the timed-out requests have not used up
    // the server's workers or connections.
    ExpectReply(Call("GET", "/api/v1/users"), {200, "success"});
}

}  // namespace
