// Staff sign-in, tokens and action-code guards over real HTTP against the
// real binary and database.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "internal/util/cipher.hpp"
#include "internal/util/json.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

using testsupport::Http;
using testsupport::HttpReply;

boost::json::value Json(const HttpReply& r) { return testsupport::JsonOf(r); }

// The reply's text with its timestamp's value blanked, the one part that may
// differ between two equal answers.
std::string Untimed(const std::string& body) {
    // The class [^"]* stops at the next quote, so only the stamp's own value goes:
    // {"code":"01","timestamp":"12:00","data":""} keeps its code and data and comes out with an
    // empty timestamp. The pattern is static, so it is compiled once and shared by the calls.
    static const std::regex kStamp(R"re("timestamp":"[^"]*")re");
    return std::regex_replace(body, kStamp, R"("timestamp":"")");
}

// Two staff accounts with opposite rights: role OPRA holds the single code 0002A, role EVIL holds
// every code in menus. Tests use the first to be refused and the second to change what the first
// may do.
class AuthTest : public testsupport::HttpTest {
protected:
    // Rows go in before StartServer, so the server never runs against a database without these
    // accounts and their role codes.
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({{"u-opra", "Operator", "opra@sekolah.id", "OPRA"},
                  {"u-evil", "Admin", "evil@sekolah.id", "EVIL"}});
        db_.Exec("INSERT INTO role_menus (role_code, menu_code) VALUES ('OPRA', '0002A')");
        db_.Exec("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        StartServer();
    }

    // Takes the whole header value, scheme word included, so that tests can send malformed ones.
    HttpReply Get(const std::string& path, const std::string& auth) {
        return Http("GET", srv_->Url(path), {"Authorization: " + auth});
    }
};

TEST_F(AuthTest, LoginFailuresLookAlike) {
    REQUIRE_PG(db_);
    struct Case {
        const char* name;
        std::string body;
        int status;
    };
    // In the last-but-one case the password is the one that signs in elsewhere, so the letter case
    // of the address alone causes the refusal.
    std::vector<Case> cases = {
        {"wrong password", R"({"email":"opra@sekolah.id","password":"salah"})", 400},
        {"unknown email", R"({"email":"none@sekolah.id","password":"rahasia123"})", 400},
        {"email case differs", R"({"email":"OPRA@sekolah.id","password":"rahasia123"})", 400},
        {"empty object", "{}", 400},
    };
    // The unknown account's reply is the one every other failure must match,
    // byte for byte: it is all a caller learns.
    auto unknown = Http("POST", srv_->Url("/api/v1/token/generate"), {},
                        R"({"email":"none@sekolah.id","password":"rahasia123"})");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(Untimed(unknown.body),
              R"({"code":"01","timestamp":"","message":"user tidak ditemukan","data":""})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Http("POST", srv_->Url("/api/v1/token/generate"), {}, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(Json(r).at("message"), "user tidak ditemukan");
        // Status and message could agree while another field gave the account away, so the whole
        // text is compared, with only the time blanked.
        EXPECT_EQ(Untimed(r.body), Untimed(unknown.body));
        EXPECT_EQ(r.Header("content-type"), unknown.Header("content-type"));
    }
    // No sign-in has succeeded in this test yet, so a single row here would mean that a refused
    // one had stored a token.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM personal_access_tokens"), "0");
    // A body that does not parse gets plain text, not the JSON envelope, so Json() must not be
    // used on this reply.
    auto bad = Http("POST", srv_->Url("/api/v1/token/generate"), {}, "{not json");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "Bad Request");
}

TEST_F(AuthTest, TokenLifecycle) {
    REQUIRE_PG(db_);
    auto r = Http("POST", srv_->Url("/api/v1/token/generate"), {},
                  R"({"email":"opra@sekolah.id","password":"rahasia123"})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto data = Json(r).at("data");
    std::string token(data.at("token").as_string());
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(data.at("user").at("role"), "") << "the login reply leaves the role empty";
    EXPECT_EQ(data.at("user").at("menus").at("0002A"), true);
    // The table holds the token's hash, not the token the caller received. This must stay ahead of
    // the second sign-in: the query has no WHERE and relies on there being one row.
    EXPECT_EQ(db_.Exec("SELECT token FROM personal_access_tokens"), util::GetHash(token));

    std::string second = Login("opra@sekolah.id");
    EXPECT_NE(second, token);
    auto chunked = Http("POST", srv_->Url("/api/v1/token/generate"), {"Transfer-Encoding: chunked"},
                        R"({"email":"opra@sekolah.id","password":"rahasia123"})");
    EXPECT_EQ(chunked.status, 200) << "a small chunked body reaches the handler whole";

    struct Case {
        const char* name;
        std::string auth;
        int status;
        std::string message;
    };
    // The results fit a value split at each blank with the second piece taken as the token.
    // "Bearer" alone has no second piece and gives 401; with two blanks the second piece is empty,
    // which counts as a wrong token and gives 400.
    std::vector<Case> cases = {
        {"bearer", "Bearer " + token, 200, "success"},
        {"any first word", "Token " + token, 200, "success"},
        {"extra pieces ignored", "Bearer " + token + " extra", 200, "success"},
        {"no blank", "Bearer", 401, "unauthenticated"},
        {"two blanks", "Bearer  " + token, 400, "error when solve user credential"},
        {"unknown token", "Bearer abc", 400, "error when solve user credential"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = Get("/api/v1/token/validate", c.auth);
        EXPECT_EQ(v.status, c.status) << v.body;
        EXPECT_EQ(Json(v).at("message").as_string(), c.message);
        if (c.status == 200) {
            EXPECT_EQ(Json(v).at("data").at("role"), "OPRA");
        }
    }

    auto revoked = Get("/api/v1/token/revoke", "Bearer " + token);
    EXPECT_EQ(revoked.status, 200);
    // A revoked token is answered like an unknown one, 400 and not 401.
    EXPECT_EQ(Get("/api/v1/token/validate", "Bearer " + token).status, 400);
    EXPECT_EQ(Get("/api/v1/token/validate", "Bearer " + second).status, 200)
        << "revoking one token leaves the other valid";
}

TEST_F(AuthTest, ActionCodesTakeEffectWithoutSigningInAgain) {
    REQUIRE_PG(db_);
    // Both tokens are issued before any role changes and are used to the end, so each change in
    // opra's answers comes from the role's codes and not from a new sign-in.
    std::string opra = Login("opra@sekolah.id");
    std::string evil = Login("evil@sekolah.id");

    auto denied = Get("/api/v1/role-menus", "Bearer " + opra);
    EXPECT_EQ(denied.status, 403);
    EXPECT_EQ(Json(denied).at("message"), "oops.., kamu tidak diizinkan untuk mengakses menu ini");
    EXPECT_EQ(Get("/api/v1/menus", "Bearer " + opra).status, 200);
    // Without a credential the answer is 401; the 403 above is for a known user whose role lacks
    // the code.
    EXPECT_EQ(Get("/api/v1/role-menus", "").status, 401);

    auto stored = Http("POST", srv_->Url("/api/v1/role-menus"), {"Authorization: Bearer " + evil},
                       R"({"code":"OPRA","menus":["0002A","0003A","0003A"]})");
    ASSERT_EQ(stored.status, 200) << stored.body;
    auto allowed = Get("/api/v1/role-menus", "Bearer " + opra);
    ASSERT_EQ(allowed.status, 200);
    // Without this flag the loop would pass silently if OPRA were absent from the list.
    bool found = false;
    auto listed = Json(allowed);
    for (const auto& rm : listed.at("data").as_array()) {
        if (rm.at("code") == "OPRA") {
            found = true;
            // The post sent 0002A once and 0003A twice, so three rows are expected, where a set
            // would give two.
            EXPECT_EQ(rm.at("menus").as_array().size(), 3u) << "duplicates stay as rows";
        }
    }
    EXPECT_TRUE(found);

    // An empty list clears the role: rows and cached set.
    auto cleared = Http("POST", srv_->Url("/api/v1/role-menus"), {"Authorization: Bearer " + evil},
                        R"({"code":"OPRA","menus":[]})");
    ASSERT_EQ(cleared.status, 200) << cleared.body;
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM role_menus WHERE role_code = 'OPRA'"), "0");
    // The same token opened this address before the role was cleared.
    EXPECT_EQ(Get("/api/v1/menus", "Bearer " + opra).status, 403);
    EXPECT_EQ(Get("/api/v1/token/validate", "Bearer " + opra).status, 200)
        << "a role cached with the empty set still signs in";
}

TEST_F(AuthTest, ExamBrowserSecret) {
    REQUIRE_PG(db_);
    auto r = Get("/api/v1/token-browser/validate", "Bearer ");
    EXPECT_EQ(r.status, 401);
    // This guard answers in plain text, not in the JSON envelope of the staff token routes.
    EXPECT_EQ(r.body, "Unauthorized");
}

}  // namespace
