// Staff users through their routes, in process, against a real PostgreSQL.

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "container/complete.hpp"
#include "internal/api/user_api.hpp"
#include "internal/component/database.hpp"
#include "internal/repository/access_token_repository.hpp"
#include "internal/repository/cache_repository.hpp"
#include "internal/repository/menu_repository.hpp"
#include "internal/repository/peserta_repository.hpp"
#include "internal/repository/role_menu_repository.hpp"
#include "internal/repository/user_repository.hpp"
#include "internal/service/user_service.hpp"
#include "internal/util/bcrypt.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/json.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/pg.hpp"

namespace {

namespace fs = std::filesystem;

// These texts are compared in full with the reply's message, so rewording one in the service
// breaks the tests here.
constexpr const char* kEmailUsed = "email sudah digunakan, silakan pakai email lain";
constexpr const char* kNotFound = "Data yang diminta tidak ditemukan";
constexpr const char* kBadTemplate = "invalid format template";
// Passed on to the client as it is, with status 500.
constexpr const char* kTooLong = "bcrypt: password length exceeds 72 bytes";
// Password column of every user made by InsertUser. It is a known value, so a test can tell
// whether an update has touched the column.
constexpr const char* kFixedHash = "$2b$04$fixedfixedfixedfixedfuOq3cG8Hc8m9Pa4Lrv3pnp0b8aVQk8xK";

using testsupport::Sheet;

// Sends staff user requests through the app in process, with a scratch database, a cache for
// signed-in identities and a private upload folder. Tests look at all three afterwards, because a
// correct reply alone does not show that cached identities were dropped or temporary files
// removed.
class UserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        // Uploads go to TMPDIR: a folder of this test, so leftovers are seen.
        const char* old = std::getenv("TMPDIR");
        // Copied at once, because the pointer from getenv may stop being valid after the setenv
        // below. An unset and an empty TMPDIR both become "".
        old_tmpdir_ = old == nullptr ? "" : old;
        // temp_directory_path reads TMPDIR itself on POSIX, so the folder must be worked out
        // before the variable is changed.
        tmp_ = fs::temp_directory_path() /
               ("user-pgtest-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(tmp_);
        // The uploads folder has to exist before TMPDIR points to it. It is a subfolder, so a test
        // can put files of its own in tmp_ without their counting as leftovers.
        fs::create_directories(tmp_ / "uploads");
        ::setenv("TMPDIR", (tmp_ / "uploads").c_str(), 1);

        auto pool = component::GetDatabaseConnection(db_.Part());
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        repo_.UserRepository = repository::NewUser(*pool);
        repo_.AccessTokenRepository = repository::NewAccessToken(*pool);
        repo_.CacheGeneralRepository = repository::NewBigCache(
            std::chrono::hours(24), std::make_shared<repository::ManualCacheClock>());
        svc_.UserService = service::NewUser(&repo_);
        // Copies me_ on each request, so a test can switch the signed-in account between two
        // calls.
        guards_.AuthenticateUser = [this](web::Request& req, web::Response&) {
            req.ctx.user = std::make_shared<dto::UserData>(me_);
            return true;
        };
        // Lets every permission code pass; access rights are not what these tests check.
        guards_.AuthorizationCheck = [](const std::string&) {
            return [](web::Request&, web::Response&) { return true; };
        };
        api::NewUser(app_, &svc_, guards_);
    }

    void TearDown() override {
        // An empty path means SetUp stopped before it touched TMPDIR, so there is nothing to
        // restore.
        if (tmp_.empty()) {
            return;
        }
        // The variable belongs to the whole process, so it is put back for the tests that run
        // after this one.
        if (old_tmpdir_.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        }
        fs::remove_all(tmp_);
    }

    // Leaves the Content-Type header out altogether when none is given.
    web::Response Call(const std::string& method,
                       const std::string& path,
                       const std::string& body = "",
                       const std::string& content_type = "") {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!content_type.empty()) {
            headers.emplace_back("Content-Type", content_type);
        }
        return testsupport::CallApp(app_, method, path, "", body, std::move(headers));
    }

    // Builds a form with a single file part by hand. The file name with its ../ steps and the
    // general content type are deliberate test data: an import has to work without relying on
    // either.
    web::Response Upload(const std::string& field, const std::string& data) {
        std::string b = "XxBoundaryxX";
        // The empty line ends the part's headers. The line break before the closing boundary
        // belongs to the boundary, not to the file, so the workbook arrives byte for byte.
        std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"" + field +
                           "\"; filename=\"../../users.xlsx\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           data + "\r\n--" + b + "--\r\n";
        return Call("POST", "/api/v1/users-master", body, "multipart/form-data; boundary=" + b);
    }

    // The sheet name can be changed to build a workbook that lacks Sheet1.
    std::string Workbook(const Sheet& rows, const char* sheet = "Sheet1") {
        return testsupport::WorkbookBytes(rows, sheet);
    }

    bool UploadsLeft() const { return !fs::is_empty(tmp_ / "uploads"); }

    // The values are pasted into the SQL text, so they must not contain a single quote. updated_at
    // is left NULL, which lets a test see that an update has set it.
    void InsertUser(const std::string& id, const std::string& email, const std::string& role) {
        db_.Exec("INSERT INTO users (id, name, email, password, role, created_at) VALUES ('" + id +
                 "', 'Name " + id + "', '" + email + "', '" + kFixedHash + "', '" + role +
                 "', now())");
    }

    // A login of the user: its token row and its cached identity.
    void Login(const std::string& user_id, const std::string& digest) {
        // The doubled backslashes are C++ escapes; the stored type has single ones.
        db_.Exec(
            "INSERT INTO personal_access_tokens (tokenable_type, tokenable_id, name, token) "
            "VALUES ('App\\Models\\User', '" +
            user_id + "', 'token', '" + digest + "')");
        // The key is x-user: followed by the digest, the same key that Cached looks up. An ASSERT
        // failure here leaves only this helper.
        ASSERT_TRUE(
            repo_.CacheGeneralRepository
                ->Set("x-user:" + digest, "{\"Id\":\"" + user_id + "\"}", std::chrono::seconds(60))
                .has_value());
    }

    // True while the identity for this digest is still held in the cache, whatever the token table
    // says.
    bool Cached(const std::string& digest) {
        return repo_.CacheGeneralRepository->Get("x-user:" + digest).has_value();
    }

    std::string Q(const std::string& sql) { return db_.Exec(sql); }

    // Returns the raw body when it is not a JSON object, so bare replies can be shown too.
    static std::string Message(const web::Response& res) {
        auto v = util::json::Parse(res.body);
        return v && v->is_object() ? std::string(v->at("message").as_string()) : res.body;
    }

    testsupport::ScratchDb db_;
    fs::path tmp_;
    std::string old_tmpdir_;
    container::Repository repo_;
    container::Service svc_;
    middleware::Guards guards_;
    // The account that requests are signed in as; empty until a test sets it.
    dto::UserData me_;
    web::App app_{web::Options{}};
};

struct Want {
    int status;
    std::string message;  // "" for a bare reply
};

// Checks one of two reply forms. Without a message the body must be just the reason phrase of the
// status, for example "Bad Request" for 400. Otherwise it is JSON whose code follows from the
// status: 200 gives 00, 412 gives 12 and anything else 01.
void ExpectReply(const web::Response& res, const Want& w) {
    EXPECT_EQ(res.status, w.status) << res.body;
    if (w.message.empty()) {
        EXPECT_EQ(res.body, web::ReasonPhrase(w.status));
        return;
    }
    auto v = util::json::Parse(res.body);
    // Leaves only this function on failure; the calling test goes on with its next case.
    ASSERT_TRUE(v.has_value()) << res.body;
    EXPECT_EQ(v->at("message"), w.message.c_str());
    EXPECT_EQ(v->at("code"), w.status == 200 ? "00" : w.status == 412 ? "12" : "01");
}

// Runs one good and several refused creations against the same table, then checks that just the
// good one left a row, how it was stored and how the list shows it.
TEST_F(UserTest, StoreAndItsErrors) {
    REQUIRE_PG(db_);
    // The account whose address the second case tries to take.
    InsertUser("u1", "taken@x.id", "EVIL");
    // bcrypt uses at most 72 bytes of a password; 73 is the shortest length that must be refused.
    const std::string long_pw(73, 'p');
    struct Case {
        const char* name;
        std::string body;
        Want want;
    };
    std::vector<Case> cases = {
        {"created",
         R"({"name":"Ani","email":"Ani@x.id","password":"rahasia","role":"OPRA"})",
         {200, "success"}},
        {"e-mail of another account",
         R"({"name":"B","email":"taken@x.id","password":"p","role":"EVAL"})",
         {500, kEmailUsed}},
        {"password over 72 bytes",
         R"({"name":"C","email":"c@x.id","role":"EVAL","password":")" + long_pw + "\"}",
         {500, kTooLong}},
        {"invalid e-mail",
         R"({"name":"D","email":"d@","role":"EVAL"})",
         {412, "beberapa data yang dikirim tidak valid, pastikan semua field terisi"}},
        {"unreadable body", R"({"name":)", {400, ""}},
        {"wrong kind", R"({"name":1})", {400, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectReply(Call("POST", "/api/v1/users", c.body), c.want);
    }
    // None of the refused bodies added a row, and the address kept its capital letter.
    EXPECT_EQ(Q("SELECT string_agg(email, ',' ORDER BY email) FROM users"), "Ani@x.id,taken@x.id");
    // Joins the role with two truth values: updated_at is still NULL and created_at is set, hence
    // OPRAtruetrue.
    EXPECT_EQ(Q("SELECT role || (updated_at IS NULL) || (created_at IS NOT NULL) FROM users "
                "WHERE email = 'Ani@x.id'"),
              "OPRAtruetrue");
    EXPECT_TRUE(
        util::bcrypt::Verify("rahasia", Q("SELECT password FROM users WHERE email = 'Ani@x.id'")));
    // The first seven characters of a bcrypt hash give its variant and cost, here 2b and 12.
    EXPECT_EQ(Q("SELECT substr(password, 1, 7) FROM users WHERE email = 'Ani@x.id'"), "$2b$12$");

    auto list = Call("GET", "/api/v1/users");
    ASSERT_EQ(list.status, 200);
    auto v = util::json::Parse(list.body);
    ASSERT_TRUE(v.has_value());
    const auto& rows = v->at("data").as_array();
    // Two rows are the one inserted above and the one created. Checked with ASSERT, because the
    // lines below index into the list.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("name"), "Ani");
    // The list gives an empty text although the column is filled, as the query above has shown.
    EXPECT_EQ(rows[0].at("created_at"), "");
    // The hash must not leave the service.
    EXPECT_FALSE(rows[0].as_object().contains("password"));
}

// A cached identity carries old account data, so a successful update has to drop it for all logins
// of that user. Failed updates and the logins of other users must leave the cache alone.
TEST_F(UserTest, UpdateDropsCachedIdentities) {
    REQUIRE_PG(db_);
    InsertUser("u1", "u1@x.id", "EVAL");
    InsertUser("u2", "u2@x.id", "EVAL");
    Login("u1", "d1a");
    // A second login of the same user, so that dropping only one of them is noticed.
    Login("u1", "d1b");
    Login("u2", "d2");

    struct Case {
        const char* name;
        std::string path;
        std::string body;
        Want want;
        std::vector<std::string> dropped;  // digests no longer cached afterwards
    };
    // The successful case comes last, because it removes identities that the failing cases expect
    // to find. The unknown id is sent with a free address, so the reply is about the id and not
    // about the e-mail.
    std::vector<Case> cases = {
        {"unknown id",
         "/api/v1/users/nobody",
         R"({"name":"N","email":"free@x.id","role":"EVAL"})",
         {500, kNotFound},
         {}},
        {"e-mail of another account",
         "/api/v1/users/u1",
         R"({"name":"N","email":"u2@x.id","role":"EVAL"})",
         {500, kEmailUsed},
         {}},
        {"password over 72 bytes",
         "/api/v1/users/u1",
         R"({"name":"N","email":"u1@x.id","role":"EVAL","password":")" + std::string(73, 'x') +
             "\"}",
         {500, kTooLong},
         {}},
        {"own e-mail, new role",
         "/api/v1/users/u1",
         R"({"name":"U One","email":"u1@x.id","role":"OPRA"})",
         {200, "success"},
         {"d1a", "d1b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectReply(Call("PUT", c.path, c.body), c.want);
        for (const char* d : {"d1a", "d1b", "d2"}) {
            // All three digests are checked in every case: one not listed as dropped must still be
            // there.
            bool dropped = std::find(c.dropped.begin(), c.dropped.end(), d) != c.dropped.end();
            EXPECT_EQ(Cached(d), !dropped) << d;
        }
    }
    // An update of an unknown id must not create the account.
    EXPECT_EQ(Q("SELECT count(*) FROM users WHERE id = 'nobody'"), "0");
    // The successful body had no password, and the column must still hold the hash it was inserted
    // with. The two true values stand for that and for updated_at being set.
    EXPECT_EQ(Q("SELECT name || '|' || role || '|' || (password = '" + std::string(kFixedHash) +
                "') || '|' || (updated_at IS NOT NULL) FROM users WHERE id = 'u1'"),
              "U One|OPRA|true|true");
    // An update ends no login: the rows stay and the next check re-reads the user.
    EXPECT_EQ(Q("SELECT count(*) FROM personal_access_tokens WHERE tokenable_id = 'u1'"), "2");

    // The signed-in account keeps its role whatever the body says.
    me_ = {.id = "u2",
           .name = "Name u2",
           .email = "u2@x.id",
           .role = "EVAL",
           .menus = {},
           .token_digest = "",
           .menus_json = nullptr};
    // The body asks for another role and an empty name; the name is taken over, the role is not.
    ExpectReply(Call("PUT", "/api/v1/users-me", R"({"name":"","email":"me@x.id","role":"EVIL"})"),
                {200, "success"});
    // The brackets make the empty name visible in the joined text.
    EXPECT_EQ(Q("SELECT '[' || name || ']' || email || role FROM users WHERE id = 'u2'"),
              "[]me@x.idEVAL");
    // Changing one's own account drops the cached identity as well.
    EXPECT_FALSE(Cached("d2"));
}

// A deleted user must lose the account row, the token rows and the cached identity together.
TEST_F(UserTest, DeleteEndsLogins) {
    REQUIRE_PG(db_);
    for (const char* id : {"a", "b", "c"}) {
        InsertUser(id, std::string(id) + "@x.id", "EVAL");
        Login(id, std::string("d-") + id);
    }
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        std::string body;
        Want want;
        std::string left;  // the ids still stored afterwards
    };
    // The cases build on each other, and left is what remains after each. The first deletes a
    // before it fails on nobody, so a stays gone in spite of the 500; a list of ids is not undone
    // as a whole.
    std::vector<Case> cases = {
        {"second id unknown: the first stays deleted",
         "DELETE",
         "/api/v1/users/a,nobody",
         "",
         {500, kNotFound},
         "b,c"},
        {"empty list", "POST", "/api/v1/users-delete", R"({"id":[]})", {500, kNotFound}, "b,c"},
        {"unreadable body", "POST", "/api/v1/users-delete", R"({"id":"b"})", {400, ""}, "b,c"},
        {"list", "POST", "/api/v1/users-delete", R"({"id":["b","c"]})", {200, "success"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectReply(Call(c.method, c.path, c.body), c.want);
        // string_agg gives NULL when there are no rows; coalesce turns that into "" for the last
        // case.
        EXPECT_EQ(Q("SELECT coalesce(string_agg(id, ',' ORDER BY id), '') FROM users"), c.left);
        // Each user has one login, so the owners of the remaining tokens must be the same list as
        // the remaining users.
        EXPECT_EQ(Q("SELECT coalesce(string_agg(tokenable_id, ',' ORDER BY tokenable_id), '') "
                    "FROM personal_access_tokens"),
                  c.left);
        for (const char* id : {"a", "b", "c"}) {
            // The ids are single letters, so a plain text search is enough: with "b,c" left, a
            // must be gone from the cache and b and c still there.
            EXPECT_EQ(Cached(std::string("d-") + id), c.left.find(id) != std::string::npos) << id;
        }
    }
}

// An import is all or nothing: one bad row, a repeated address or an address already in use leaves
// the table as it was. The temporary upload has to be gone after success and failure alike.
TEST_F(UserTest, ImportFromWorkbook) {
    REQUIRE_PG(db_);
    const std::vector<std::string> header = {"Nama", "Email", "Password"};
    struct Case {
        const char* name;
        std::string data;
        std::vector<std::string> stored;  // accounts there before
        Want want;
        std::string emails;  // the e-mails stored afterwards
    };
    // A good sheet; the fourth column and the sheet's role are ignored.
    ExpectReply(
        Upload(
            "master",
            Workbook({header, {"Ani", "ani@x.id", "pw1"}, {"Bayu", "bayu@x.id", "pw2", "EVIL"}})),
        {200, "success"});
    // Both accounts get the role EVAL, although the second row had EVIL in its fourth column, and
    // both timestamps are the same.
    EXPECT_EQ(Q("SELECT string_agg(name || '|' || email || '|' || role || '|' || "
                "(created_at = updated_at), ',' ORDER BY name) FROM users"),
              "Ani|ani@x.id|EVAL|true,Bayu|bayu@x.id|EVAL|true");
    // The workbook holds plain passwords; what is stored must be a hash that matches them.
    EXPECT_TRUE(util::bcrypt::Verify("pw2", Q("SELECT password FROM users WHERE name = 'Bayu'")));
    EXPECT_FALSE(UploadsLeft());

    std::vector<Case> cases = {
        {"short row stores nothing",
         Workbook({header, {"Ani", "ani@x.id", "pw1"}, {"Bayu", "bayu@x.id"}}),
         {},
         {500, kBadTemplate},
         ""},
        {"empty row between data rows",
         Workbook({header, {"Ani", "ani@x.id", "pw1"}, {}, {"Citra", "c@x.id", "pw3"}}),
         {},
         {500, kBadTemplate},
         ""},
        {"header only", Workbook({header}), {}, {500, kBadTemplate}, ""},
        {"empty password",
         Workbook({header, {"Ani", "ani@x.id", "pw1"}, {"Bayu", "bayu@x.id", ""}}),
         {},
         {500, kBadTemplate},
         ""},
        {"e-mail twice in the file",
         Workbook({header,
                   {"A", "d@x.id", "p"},
                   {"B", "e@x.id", "p"},
                   {"C", "d@x.id", "p"},
                   {"D", "d@x.id", "p"}}),
         {},
         {500, "email telah digunakan [d@x.id]"},
         ""},
        {"e-mails already stored",
         Workbook({header, {"A", "s1@x.id", "p"}, {"B", "s2@x.id", "p"}}),
         {"s1@x.id", "s2@x.id"},
         {500, "email telah digunakan [s1@x.id,s2@x.id]"},
         "s1@x.id,s2@x.id"},
        {"no Sheet1", Workbook({header, {"A", "a@x.id", "p"}}, "Data"), {}, {500, "?"}, ""},
        {"not a workbook", "plain text", {}, {500, "?"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty table, so its expected addresses do not depend on the
        // cases before it.
        Q("DELETE FROM users");
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            // Numbered ids s0, s1 and so on keep the prepared accounts distinct.
            InsertUser("s" + std::to_string(i), c.stored[i], "EVIL");
        }
        auto res = Upload("master", c.data);
        if (c.want.message == "?") {
            // The reader's own text.
            EXPECT_EQ(res.status, 500);
            // Only the word xlsx is required, so the rest of the wording may change.
            EXPECT_NE(Message(res).find("xlsx"), std::string::npos) << res.body;
        } else {
            ExpectReply(res, c.want);
        }
        EXPECT_EQ(Q("SELECT coalesce(string_agg(email, ',' ORDER BY email), '') FROM users"),
                  c.emails);
        // Checked in every case, because each refusal leaves the import at a different point.
        EXPECT_FALSE(UploadsLeft());
    }
    // A good file under another form field name is refused before any row is looked at; the same
    // goes for a body that is not a form, below.
    ExpectReply(Upload("other", Workbook({header})), {400, ""});
    ExpectReply(Call("POST", "/api/v1/users-master", "x", "application/json"), {400, ""});
}

// Global because the log sink is a plain function and cannot carry state of its own. It keeps its
// lines between tests, so clear it before use.
std::vector<std::string> g_log;
// Copies the line, since the view need not stay valid after the call.
void CaptureLog(std::string_view line) { g_log.emplace_back(line); }

// Calls the service directly with a deadline that has already passed. The import must fail with
// the deadline message, store nothing and log the step where it stopped.
TEST_F(UserTest, ImportPastItsLimitFailsAtTheLookupStep) {
    REQUIRE_PG(db_);
    const std::string path = (tmp_ / "past-limit.xlsx").string();
    {
        // The inner block closes the stream, so the whole file is on disk before the import opens
        // it.
        std::ofstream out(path, std::ios::binary);
        out << testsupport::WorkbookBytes({{"Nama", "Email", "Password"}, {"A", "a@x.id", "p"}});
    }
    base::Ctx ctx;
    // One second in the past, so the test does not have to wait for a limit to run out.
    ctx.deadline = base::Ctx::Clock::now() - std::chrono::seconds(1);
    g_log.clear();
    hai::SetSinkForTest(CaptureLog);
    auto st = svc_.UserService->StoreFromExcel(ctx, path);
    // Taken out before the first ASSERT, so a failing check cannot leave the sink in place for
    // later tests.
    hai::SetSinkForTest(nullptr);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message, "context deadline exceeded");
    EXPECT_EQ(Q("SELECT count(*) FROM users"), "0");
    // Exactly one line is expected, and the check also protects the index below.
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find("[ID:201015-1-244223]"), std::string::npos) << g_log[0];
}

// The shortened list for selection fields holds just id, name and e-mail, ordered by name.
TEST_F(UserTest, SelectIsOrderedByName) {
    REQUIRE_PG(db_);
    auto empty = Call("GET", "/api/v1/users-select");
    ASSERT_EQ(empty.status, 200);
    // Without users the data is an empty list, not null.
    EXPECT_EQ(util::json::Parse(empty.body)->at("data"), boost::json::array());
    // Inserted before a, so a reply in insertion order would fail.
    InsertUser("z", "z@x.id", "EVAL");
    InsertUser("a", "a@x.id", "OPRA");
    Q("UPDATE users SET name = 'Zed' WHERE id = 'z'");
    auto res = Call("GET", "/api/v1/users-select");
    ASSERT_EQ(res.status, 200);
    auto want = util::json::Parse(
        R"([{"id":"a","name":"Name a","email":"a@x.id"},{"id":"z","name":"Zed","email":"z@x.id"}])");
    // Compares complete objects: member order does not matter, but an additional member such as
    // the role would fail the test.
    EXPECT_EQ(util::json::Parse(res.body)->at("data"), *want);
}

}  // namespace
