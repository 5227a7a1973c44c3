// Dashboard shortcuts and feature information: services and routes against a
// real PostgreSQL.

#include <gtest/gtest.h>

#include <filesystem>

#include "container/complete.hpp"
#include "internal/api/info_feature_api.hpp"
#include "internal/api/shortcut_api.hpp"
#include "internal/component/database.hpp"
#include "internal/helper/storage_helper.hpp"
#include "internal/repository/info_feature_repository.hpp"
#include "internal/repository/shortcut_repository.hpp"
#include "internal/service/info_feature_service.hpp"
#include "internal/service/shortcut_service.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/json.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/pg.hpp"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;

// Public address that stored icon and document paths are expected to be prefixed with, followed by
// /wormhole/.
constexpr const char* kBase = "http://cbt.test";

// Only the base64 text; the caller adds the data URI prefix in front.
std::string Png() { return util::Base64Encode(testsupport::PngBytes(3, 3, 0x20)); }

// Runs both services and their routes on one scratch database. Each request names its user itself,
// and the permission codes the guards were asked for are collected, so tests can check ownership
// and access rules together.
class ShortcutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        storage_ = fs::temp_directory_path() /
                   ("shortcut-pgtest-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a killed run with the same process id may have left.
        fs::remove_all(storage_);
        fs::create_directories(storage_);
        cfg_.Server.ServerAssetURL = kBase;
        cfg_.Storage.Path = storage_.string();
        auto pool = component::GetDatabaseConnection(db_.Part());
        // Stops here on an error, since dereferencing the pool below would be undefined.
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        repo_.ShortcutRepository = repository::NewShortcut(*pool);
        repo_.InfoFeatureRepository = repository::NewInfoFeature(*pool);
        helper_.StorageHelper = helper::NewStorage(cfg_);
        svc_.ShortcutService = service::NewShortcut(&repo_, &helper_, &cfg_);
        svc_.InfoFeatureService = service::NewInfoFeature(&repo_, &helper_);
        // The test's stand-in for staff login: the user named by a header.
        guards_.AuthenticateUser = [](web::Request& req, web::Response&) {
            auto user = std::make_shared<dto::UserData>();
            user->id = req.Header("X-U");
            req.ctx.user = std::move(user);
            return true;
        };
        // The outer function receives a route's code; the inner one runs when a request passes the
        // guard. Recording in the inner one makes codes_ a log of guarded requests and not of
        // route registrations.
        guards_.AuthorizationCheck = [this](const std::string& code) {
            return [this, code](web::Request&, web::Response&) {
                codes_.push_back(code);
                return true;
            };
        };
        api::NewShortcut(app_, &svc_, guards_);
        api::NewInfoFeature(app_, &svc_, guards_);
    }
    void TearDown() override {
        // Empty when SetUp stopped before choosing a folder.
        if (!storage_.empty()) {
            fs::remove_all(storage_);
        }
    }

    // An empty user sends no X-U header at all.
    web::Response Call(const std::string& method,
                       const std::string& path,
                       const std::string& user,
                       const std::string& body = "") {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!user.empty()) {
            headers.emplace_back("X-U", user);
        }
        return testsupport::CallApp(app_, method, path, "", body, std::move(headers));
    }

    // A body that does not parse is recorded as a failure and gives a null value, on which a later
    // at() throws instead of reading invalid memory.
    static bj::value Json(const web::Response& res) {
        auto v = util::json::Parse(res.body);
        EXPECT_TRUE(v.has_value()) << res.body;
        return v ? *v : bj::value();
    }

    // Makes a real GET, so each use also adds an entry to codes_.
    bj::array List(const std::string& user) {
        auto res = Call("GET", "/api/v1/shortcuts", user);
        EXPECT_EQ(res.status, 200) << res.body;
        return Json(res).at("data").as_array();
    }

    testsupport::ScratchDb db_;
    fs::path storage_;
    config::Config cfg_;
    container::Repository repo_;
    container::Helper helper_;
    container::Service svc_;
    middleware::Guards guards_;
    // Permission codes in the order in which guarded requests came in.
    std::vector<std::string> codes_;
    web::App app_{web::Options{}};
};

// Creates one shortcut without and one with an icon, then checks the list, the file on disk, the
// table, the view of another user and the permission codes.
TEST_F(ShortcutTest, CreateListAndIcons) {
    REQUIRE_PG(db_);
    EXPECT_TRUE(List("u1").empty());
    // An empty icon64 means no icon: the row gets NULL, and the list shows it as "".
    auto plain = Call("POST", "/api/v1/shortcuts", "u1",
                      R"({"name":"Bank","destination":"/adm/banksoal","icon64":""})");
    ASSERT_EQ(plain.status, 200) << plain.body;
    // The raw string stops inside the icon64 value; the image data and then the closing quote and
    // brace are appended.
    auto with_icon =
        Call("POST", "/api/v1/shortcuts", "u1",
             R"({"name":"Ujian","destination":"/adm/jadwal","icon64":"data:image/png;base64,)" +
                 Png() + "\"}");
    ASSERT_EQ(with_icon.status, 200) << with_icon.body;

    auto list = List("u1");
    ASSERT_EQ(list.size(), 2u);
    std::vector<std::string> keys;
    // Collects the keys one by one because comparing two Boost.JSON objects ignores member order,
    // and the order is part of what is checked.
    for (const auto& kv : list[0].as_object()) {
        keys.emplace_back(kv.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "destination", "icon"}));
    const auto& a = list[0].as_object();
    const auto& b = list[1].as_object();
    EXPECT_EQ(a.at("name"), "Bank");
    EXPECT_EQ(a.at("destination"), "/adm/banksoal");
    EXPECT_EQ(a.at("icon"), "");
    // The request carried no id, so this one was made on creation.
    EXPECT_EQ(a.at("id").as_string().size(), 26u);
    std::string icon(b.at("icon").as_string());
    const std::string prefix = std::string(kBase) + "/wormhole/shortcut-icons/";
    ASSERT_TRUE(icon.starts_with(prefix)) << icon;
    // What follows the public prefix must be the name of the file in the storage folder.
    EXPECT_TRUE(fs::exists(storage_ / "shortcut-icons" / icon.substr(prefix.size())));
    // Only the shortcut without an icon counts here.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM shortcuts WHERE icon IS NULL"), "1");
    EXPECT_TRUE(List("u2").empty()) << "another user sees none of them";
    // One code for each call above: List, two POSTs, List for u1 and List for u2 give A, B, B, A,
    // A.
    EXPECT_EQ(codes_, (std::vector<std::string>{"0025A", "0025B", "0025B", "0025A", "0025A"}));
}

// Two kinds of refusal: a readable body with a bad icon gets a 500 with a JSON message, while a
// body that cannot be read into a shortcut gets a bare 422.
TEST_F(ShortcutTest, CreateFailures) {
    REQUIRE_PG(db_);
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string message;  // empty: bare reply
    };
    std::vector<Case> cases = {
        {"gif icon",
         R"({"name":"x","destination":"y","icon64":"data:image/gif;base64,R0lGODlhAQABAAAAACw="})",
         500, "invalid image, extension not support"},
        {"address instead of data URI",
         R"({"name":"x","destination":"y","icon64":"http://a/b.png"})", 500,
         "invalid image, base64 invalid cannot read the stream"},
        {"not JSON", "name=x", 422, ""},
        {"empty body", "", 422, ""},
        {"wrong field type", R"({"name":5})", 422, ""},
        {"a list", "[]", 422, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = Call("POST", "/api/v1/shortcuts", "u1", c.body);
        EXPECT_EQ(res.status, c.status);
        if (c.message.empty()) {
            EXPECT_EQ(res.body, "Unprocessable Entity");
        } else {
            EXPECT_EQ(Json(res).at("message").as_string(), c.message);
            EXPECT_EQ(Json(res).at("code"), "01");
        }
    }
    // The bad icons in particular must fail before a row is written.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM shortcuts"), "0");
}

// Deleting a foreign or unknown id also answers 200, so only the row count shows whether something
// was removed.
TEST_F(ShortcutTest, DeleteOnlyOwnShortcuts) {
    REQUIRE_PG(db_);
    db_.Exec(
        "INSERT INTO shortcuts (id, user_id, name, destination, icon) VALUES "
        "('01HZZZZZZZZZZZZZZZZZZZZZZA', 'u1', 'a', '/a', NULL), "
        "('01HZZZZZZZZZZZZZZZZZZZZZZB', 'u2', 'b', '/b', 'shortcut-icons/b.png')");
    struct Case {
        const char* user;
        const char* id;
        const char* left;  // rows left afterwards
    };
    // The cases share one table and run in order: the count stays at 2 twice and falls to 1 when
    // u1 deletes its own row.
    std::vector<Case> cases = {
        {"u1", "01HZZZZZZZZZZZZZZZZZZZZZZB", "2"},  // another user's
        {"u1", "unknown", "2"},
        {"u1", "01HZZZZZZZZZZZZZZZZZZZZZZA", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto res = Call("DELETE", std::string("/api/v1/shortcuts/") + c.id, c.user);
        EXPECT_EQ(res.status, 200) << res.body;
        EXPECT_EQ(db_.Exec("SELECT count(*) FROM shortcuts"), c.left);
    }
    auto left = List("u2");
    ASSERT_EQ(left.size(), 1u);
    // No such file exists in the storage folder, so the address comes from the stored path alone.
    EXPECT_EQ(left[0].at("icon").as_string(),
              std::string(kBase) + "/wormhole/shortcut-icons/b.png");
}

// The reply is an object keyed by code, which leaves room for one document per code even where the
// table holds several.
TEST_F(ShortcutTest, InfoFeatures) {
    REQUIRE_PG(db_);
    auto empty = Call("GET", "/api/v1/info-features", "");
    ASSERT_EQ(empty.status, 200) << empty.body;
    // With no rows the data is an empty object, not null and not a list.
    EXPECT_EQ(Json(empty).at("data"), bj::object{});

    // Rows 1 and 3 share the code BANK. The reply must carry bank.pdf from row 3, not
    // bank-lama.pdf from row 1.
    db_.Exec(
        "INSERT INTO feature_infos (id, name, code, content) VALUES "
        "(1, 'Bank', 'BANK', 'info/bank-lama.pdf'), (2, 'Ujian', 'UJIAN', 'info/ujian.pdf'), "
        "(3, 'Bank', 'BANK', 'info/bank.pdf')");
    auto res = Call("GET", "/api/v1/info-features", "");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(Json(res).at("data"),
              (bj::object{{"BANK", std::string(kBase) + "/wormhole/info/bank.pdf"},
                          {"UJIAN", std::string(kBase) + "/wormhole/info/ujian.pdf"}}));
    EXPECT_TRUE(codes_.empty()) << "no guard on the feature information";
}

}  // namespace
