// Settings: the settings cache, the service's public and stored forms and the
// three routes, against a real PostgreSQL.

#include <gtest/gtest.h>

#include <filesystem>

#include "container/complete.hpp"
#include "internal/api/setting_api.hpp"
#include "internal/component/database.hpp"
#include "internal/helper/setting_singleton_helper.hpp"
#include "internal/helper/storage_helper.hpp"
#include "internal/repository/cache_repository.hpp"
#include "internal/repository/setting_repository.hpp"
#include "internal/service/setting_service.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/json.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/pg.hpp"

namespace {

using testsupport::SettingRow;

namespace fs = std::filesystem;
namespace bj = boost::json;

// Asset address given to the service as ServerAssetURL. The expected links join it with paths that
// begin with a slash, so it must not end in one.
constexpr const char* kBase = "http://cbt.test:8080";

// Wraps a small PNG the way a client sends an image in a setting's value. PATCH bodies need this
// form, since a plain address is refused.
std::string PngDataUri() {
    return "data:image/png;base64," + util::Base64Encode(testsupport::PngBytes(2, 2, 0x7F));
}

// Wires repositories, helpers, service and routes by hand over one scratch database. GoogleTest
// builds a new fixture object for each test, so no cached setting or route carries over from one
// test to the next.
class SettingTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp early and GoogleTest then skips the test body but still runs
    // TearDown, which must therefore cope with a half-built fixture.
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        // Process id and test name in the folder name keep parallel runs and different tests from
        // sharing files.
        storage_ = fs::temp_directory_path() /
                   ("setting-pgtest-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run can leave a folder behind and process ids come round again, so the test
        // empties the place before it counts files there.
        fs::remove_all(storage_);
        fs::create_directories(storage_);
        cfg_.Server.ServerAssetURL = kBase;
        cfg_.Server.ServerCacheInExam = true;
        cfg_.Server.WebSocketActive = true;
        cfg_.Storage.Path = storage_.string();
        // The pool is an expected value: it must be checked before the dereference below, which is
        // undefined when it holds an error.
        auto pool = component::GetDatabaseConnection(db_.Part());
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        repo_.CacheGeneralRepository = repository::NewBigCache(
            std::chrono::hours(24), std::make_shared<repository::ManualCacheClock>());
        repo_.SettingRepository = repository::NewSetting(*pool);
        helper_.StorageHelper = helper::NewStorage(cfg_);
        helper_.SettingSingletonHelper = helper::NewSettingSingleton(&repo_);
        svc_.SettingService = service::NewSetting(&repo_, &helper_, &cfg_);
        // Signs every request in as u1 and lets it pass, so a handler that reads req.ctx.user
        // finds one.
        guards_.AuthenticateUser = [](web::Request& req, web::Response&) {
            auto user = std::make_shared<dto::UserData>();
            user->id = "u1";
            req.ctx.user = std::move(user);
            return true;
        };
        // Accepts whatever permission code a route asks for; these tests therefore say nothing
        // about which code guards which route.
        guards_.AuthorizationCheck = [](const std::string&) {
            return [](web::Request&, web::Response&) { return true; };
        };
        // Comes after the guards and the service are filled in, because calling an empty
        // std::function or a null service would fail.
        api::NewSetting(app_, &svc_, &cfg_, guards_);
    }
    void TearDown() override {
        // Still empty when SetUp stopped at the database check; there is no folder to remove then.
        if (!storage_.empty()) {
            fs::remove_all(storage_);
        }
    }

    // Fills the cache from the table, so tests insert their rows first. A failed ASSERT here
    // leaves only this helper, not the calling test.
    void Load() { ASSERT_TRUE(helper_.SettingSingletonHelper->Load(ctx_).has_value()); }

    web::Response Call(const std::string& method,
                       const std::string& path,
                       const std::string& query = "",
                       const std::string& body = "") {
        return testsupport::CallApp(app_, method, path, query, body);
    }

    // The reply's data as a map code -> value, and the codes in reply order.
    static std::pair<std::map<std::string, std::string>, std::vector<std::string>> Data(
        const web::Response& res) {
        // Meant for successful replies: a JSON body without "data" makes at() throw. A body that
        // is not JSON is recorded as a failure and gives two empty results.
        auto v = util::json::Parse(res.body);
        EXPECT_TRUE(v.has_value()) << res.body;
        std::map<std::string, std::string> m;
        std::vector<std::string> order;
        if (v) {
            for (const auto& e : v->at("data").as_array()) {
                std::string code(e.at("code").as_string());
                // A code that came twice would keep its last value here but appear twice in the
                // order list.
                m[code] = std::string(e.at("value").as_string());
                order.push_back(code);
            }
        }
        return {m, order};
    }

    // Falls back to the raw body when it is not JSON, so a failed comparison prints what was
    // really sent.
    static std::string Message(const web::Response& res) {
        auto v = util::json::Parse(res.body);
        return v ? std::string(v->at("message").as_string()) : res.body;
    }

    // Declared first and so destroyed last, after the repositories and the app that work on it.
    testsupport::ScratchDb db_;
    fs::path storage_;
    config::Config cfg_;
    container::Repository repo_;
    container::Helper helper_;
    container::Service svc_;
    middleware::Guards guards_;
    // Declared after the service, configuration and guards it was set up with, so it is destroyed
    // before the objects it was given pointers to.
    web::App app_{web::Options{}};
    base::Ctx ctx_;
};

// Checks how stored values are turned into public ones: an image path becomes a full address, an
// empty image stays empty, and {{.BaseURL}} in HTML becomes the asset address.
TEST_F(SettingTest, PublicFormOfImagesAndHtml) {
    REQUIRE_PG(db_);
    Insert(db_, {SettingRow{.code = "INSTANT_LOGO_1712LGX", .value = "zux-setting/a.png"},
                 SettingRow{.code = "INSTANT_KOP_1712LGX", .value = ""},
                 SettingRow{.code = "EXAM_TEXT_WELCOME_PARSEDXX88",
                            .value = R"(<img src="{{.BaseURL}}/wormhole/x.png">)"},
                 SettingRow{.code = "EXAM_TEXT_FINISH_PARSEDXX88", .value = "selesai"},
                 SettingRow{.code = "INSTANT_NAME", .value = "SMA 1"}});
    // Must follow the inserts, since the cache does not notice rows that are written directly to
    // the table.
    Load();
    const std::string logo = std::string(kBase) + "/wormhole/zux-setting/a.png";
    const std::string welcome = std::string("<img src=\"") + kBase + "/wormhole/x.png\">";

    // The list holds an empty entry and, once percent-decoded, the text x' OR '1'='1. Both must
    // count as codes that do not exist, so the reply has exactly the three real ones; comparing
    // the whole map catches any extra row.
    auto shown = Call("GET", "/api/v1/settings/codes",
                      "pc=INSTANT_LOGO_1712LGX,,INSTANT_KOP_1712LGX,EXAM_TEXT_WELCOME_PARSEDXX88,"
                      "x'%20OR%20'1'='1");
    ASSERT_EQ(shown.status, 200) << shown.body;
    auto [sm, sorder] = Data(shown);
    EXPECT_EQ(sm, (std::map<std::string, std::string>{{"INSTANT_LOGO_1712LGX", logo},
                                                      {"INSTANT_KOP_1712LGX", ""},
                                                      {"EXAM_TEXT_WELCOME_PARSEDXX88", welcome}}));

    // Here pc names a package instead of single codes. Reading em with [] gives "" for an absent
    // code, so the non-empty values expected below also prove that the codes are present.
    auto exam = Call("GET", "/api/v1/settings", "pc=or1F6hqi-exam-site");
    auto [em, eorder] = Data(exam);
    EXPECT_EQ(em["INSTANT_LOGO_1712LGX"], logo);
    EXPECT_EQ(em["EXAM_TEXT_WELCOME_PARSEDXX88"], welcome);
    EXPECT_EQ(em["EXAM_TEXT_FINISH_PARSEDXX88"], "selesai");
    EXPECT_EQ(em["INSTANT_NAME"], "SMA 1");

    // Without pc the codes route refuses the request instead of returning an empty list.
    EXPECT_EQ(Call("GET", "/api/v1/settings/codes").status, 400);
}

// Sends one PATCH with an image, a cleared image, HTML and two unknown codes, then checks table,
// disk and cache, and last a PATCH that fails halfway.
TEST_F(SettingTest, UpdateStoresImagesAndPlaceholders) {
    REQUIRE_PG(db_);
    Insert(db_, {SettingRow{.code = "INSTANT_LOGO_1712LGX", .value = "zux-setting/old.png"},
                 SettingRow{.code = "INSTANT_KOP_1712LGX", .value = "zux-setting/kop.png"},
                 SettingRow{.code = "EXAM_TEXT_WELCOME_PARSEDXX88", .value = ""},
                 SettingRow{.code = "INSTANT_NAME", .value = "lama"}});
    Load();
    // Holds the base address twice, in src and in href, so replacing only the first occurrence
    // would be noticed.
    const std::string html =
        std::string("<img src=\"") + kBase + "/wormhole/a.png\"><a href=\"" + kBase + "/b\">b</a>";
    bj::array body = {
        bj::object{{"code", "INSTANT_LOGO_1712LGX"}, {"value", PngDataUri()}},
        bj::object{{"code", "INSTANT_KOP_1712LGX"}, {"value", ""}},
        bj::object{{"code", "EXAM_TEXT_WELCOME_PARSEDXX88"}, {"value", html}},
        bj::object{{"code", "NO_SUCH_ROW"}, {"value", "x"}},
        bj::object{{"code", "NO_SUCH_LOGO_1712LGX"}, {"value", PngDataUri()}},
    };
    auto res = Call("PATCH", "/api/v1/settings", "", util::json::Write(body));
    ASSERT_EQ(res.status, 200) << res.body;

    // The stored file name is not known beforehand, so only its folder and extension are checked.
    // The value is relative to the storage folder, which is why it can be appended to storage_ as
    // it is.
    std::string logo = db_.Exec("SELECT value FROM settings WHERE code = 'INSTANT_LOGO_1712LGX'");
    EXPECT_TRUE(logo.starts_with("zux-setting/") && logo.ends_with(".png")) << logo;
    EXPECT_TRUE(fs::exists(storage_ / logo));
    EXPECT_EQ(db_.Exec("SELECT value FROM settings WHERE code = 'INSTANT_KOP_1712LGX'"), "");
    EXPECT_EQ(db_.Exec("SELECT value FROM settings WHERE code = 'EXAM_TEXT_WELCOME_PARSEDXX88'"),
              "<img src=\"{{.BaseURL}}/wormhole/a.png\"><a href=\"{{.BaseURL}}/b\">b</a>");
    // Four rows were inserted; the two unknown codes in the body must not add a fifth or sixth.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM settings"), "4");
    // The image of a code without a row was not stored either.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(storage_ / "zux-setting"), fs::directory_iterator()),
        1);

    // The cache was refreshed: the package shows the new values at once.
    auto [pm, porder] = Data(Call("GET", "/api/v1/settings", "pc=or1F6hqi-exam-site"));
    EXPECT_EQ(pm["INSTANT_LOGO_1712LGX"], std::string(kBase) + "/wormhole/" + logo);
    // Round trip: the address became a placeholder in the table and comes back as exactly the HTML
    // that was sent.
    EXPECT_EQ(pm["EXAM_TEXT_WELCOME_PARSEDXX88"], html);
    auto [sm, sorder] =
        Data(Call("GET", "/api/v1/settings/codes", "pc=EXAM_TEXT_WELCOME_PARSEDXX88"));
    EXPECT_EQ(sm["EXAM_TEXT_WELCOME_PARSEDXX88"], html);

    // An address sent back instead of a data URI ends the update there:
    // earlier entries stay written, later ones are untouched.
    bj::array bad = {
        bj::object{{"code", "INSTANT_NAME"}, {"value", "baru"}},
        bj::object{{"code", "INSTANT_LOGO_1712LGX"}, {"value", pm["INSTANT_LOGO_1712LGX"]}},
        bj::object{{"code", "INSTANT_KOP_1712LGX"}, {"value", "zux-setting/never.png"}},
    };
    // The second of the three entries carries the public http address from the reply above, so the
    // update stops there with a 500.
    res = Call("PATCH", "/api/v1/settings", "", util::json::Write(bad));
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(Message(res), "invalid image, base64 invalid cannot read the stream");
    EXPECT_EQ(db_.Exec("SELECT value FROM settings WHERE code = 'INSTANT_NAME'"), "baru");
    // The refused image leaves the path of the earlier upload in place.
    EXPECT_EQ(db_.Exec("SELECT value FROM settings WHERE code = 'INSTANT_LOGO_1712LGX'"), logo);
    EXPECT_EQ(db_.Exec("SELECT value FROM settings WHERE code = 'INSTANT_KOP_1712LGX'"), "");
}

// 5000 x 5000 is 25,000,000 pixels, over the limit, while the file holds data for only 2 x 2.
// Getting the size message rather than a decoding error shows that the declared size is judged
// first.
TEST_F(SettingTest, ImagesOverSixteenMegapixelsAreRefusedUndecoded) {
    REQUIRE_PG(db_);
    Insert(db_, SettingRow{.code = "INSTANT_LOGO_1712LGX", .value = ""});
    Load();
    // A tiny file whose header declares 5000 x 5000 pixels.
    std::string png = testsupport::PngBytes(2, 2, 0x7F);
    // In a PNG the 8-byte signature and the 8 bytes of chunk length and type come first, so the
    // width starts at byte 16 and the height at 20. Both are big-endian: 5000 is 0x1388, written
    // as 00 00 13 88. The header checksum is left as it was.
    for (int at : {16, 20}) {
        png[at] = 0;
        png[at + 1] = 0;
        png[at + 2] = static_cast<char>(5000 >> 8);
        png[at + 3] = static_cast<char>(5000 & 0xFF);
    }
    bj::array body = {bj::object{{"code", "INSTANT_LOGO_1712LGX"},
                                 {"value", "data:image/png;base64," + util::Base64Encode(png)}}};
    auto res = Call("PATCH", "/api/v1/settings", "", util::json::Write(body));
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(Message(res), "ukuran gambar melebihi 16 megapiksel");
    EXPECT_EQ(db_.Exec("SELECT value FROM settings WHERE code = 'INSTANT_LOGO_1712LGX'"), "");
}

// Tries an empty body, cut-off JSON, an object instead of a list, a list of numbers and a numeric
// code. Each must give the plain reason phrase, not the JSON reply with a message.
TEST_F(SettingTest, UnreadablePatchBodyIsBare400) {
    REQUIRE_PG(db_);
    for (const char* body :
         {"", "{", "{\"code\":\"A\"}", "[1]", "[{\"code\":1,\"value\":\"x\"}]"}) {
        SCOPED_TRACE(body);
        auto res = Call("PATCH", "/api/v1/settings", "", body);
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, "Bad Request");
    }
}

// The cache is a snapshot: SQL that goes around the service shows up only after Reload of that
// code.
TEST_F(SettingTest, CacheSeesDirectChangesOnlyAfterReload) {
    REQUIRE_PG(db_);
    Insert(db_, SettingRow{.code = "TOKEN_EXPIRED", .value = "15"});
    auto& cache = *helper_.SettingSingletonHelper;
    EXPECT_EQ(cache.Get(ctx_, "TOKEN_EXPIRED"), "") << "nothing before Load";
    Load();
    EXPECT_EQ(cache.Get(ctx_, "TOKEN_EXPIRED"), "15");
    db_.Exec("UPDATE settings SET value = '30' WHERE code = 'TOKEN_EXPIRED'");
    EXPECT_EQ(cache.Get(ctx_, "TOKEN_EXPIRED"), "15");
    ASSERT_TRUE(cache.Reload(ctx_, "TOKEN_EXPIRED").has_value());
    EXPECT_EQ(cache.Get(ctx_, "TOKEN_EXPIRED"), "30");
    // An unknown code reads as "", the same as a code not loaded yet or an empty setting, so a
    // caller cannot tell these apart.
    EXPECT_EQ(cache.Get(ctx_, "UNKNOWN"), "");
}

// The comparison is exact in case, length and trailing space. An empty stored secret matches
// nothing, not even an empty one given.
TEST_F(SettingTest, ValidateSecret) {
    REQUIRE_PG(db_);
    struct Case {
        const char* stored;
        const char* given;
        bool ok;
    };
    std::vector<Case> cases = {
        {"", "", false},
        {"", "x", false},
        {"s3cret", "s3cret", true},
        {"s3cret", "S3CRET", false},
        {"s3cret", "s3cre", false},
        {"s3cret", "s3cret ", false},
    };
    // The loop only updates, and an UPDATE without a matching row changes nothing, so the row has
    // to exist first.
    Insert(db_, SettingRow{.code = "SECRET_ZUX_BROWSER", .value = ""});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.given);
        // The value is pasted into the SQL text, so a case must not contain a single quote.
        db_.Exec(std::string("UPDATE settings SET value = '") + c.stored +
                 "' WHERE code = 'SECRET_ZUX_BROWSER'");
        // Without this the service would still compare with the secret of the previous case.
        ASSERT_TRUE(helper_.SettingSingletonHelper->Reload(ctx_, "SECRET_ZUX_BROWSER").has_value());
        auto st = svc_.SettingService->ValidateSecret(ctx_, c.given);
        EXPECT_EQ(st.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(st.error().message, "validating secret failed");
        }
    }
}

}  // namespace
