// Exam devices and participant sign-in over real HTTP against the real binary
// and database.

#include <gtest/gtest.h>

#include "internal/util/cipher.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JadwalRow;
using testsupport::JsonOf;
using testsupport::PesertaRow;
using testsupport::SettingRow;
using testsupport::SiswaUjianRow;

// The SQL strings below spell this id out again, so a change here has to be made there too.
constexpr const char* kAni = "3f2b8c1e-5d4a-4e9b-8c7d-1a2b3c4d5e6f";
// Stored as the SECRET_ZUX_BROWSER setting in SetUp and sent as a bearer token by the device test.
// Both sides use this constant so they cannot drift apart.
constexpr const char* kSecret = "rahasia-browser-77";
constexpr const char* kLogoutCode = "KELUAR-01";
// Expected both for a wrong password and for the right one during a lockout, so the reply does not
// reveal which of them happened.
constexpr const char* kAuthFailed =
    "Gagal authentikasi, pastikan no-ujian dan password yang dimasukkan sesuai";

// Seeds the settings and two participants, starts the server and signs in a staff user. The tests
// follow the order a real device needs: register the device, have staff verify it, sign in, then
// validate or revoke the token. The helpers wrap one request each, and database queries confirm
// what was stored.
class ExamEntryHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser});
        // The staff role gets every menu, so the verify calls below cannot fail for want of one.
        db_.Exec("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        Insert(db_, {SettingRow{.code = "SECRET_ZUX_BROWSER", .value = kSecret},
                     SettingRow{.code = "SECRET_ZUX_LOGOUT_ACTIVE", .value = "00"},
                     SettingRow{.code = "SECRET_ZUX_LOGOUT", .value = kLogoutCode},
                     SettingRow{.code = "VERIFIED_DEVICE", .value = "Y"}});
        // UUID ids, as participants have them: tokens are then 135 characters.
        Insert(db_,
               {PesertaRow{.id = kAni, .no_ujian = "U-001", .nama = "Ani", .password = "pw-U-001"},
                PesertaRow{.id = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f2a3b4c5d",
                           .no_ujian = "U-002",
                           .nama = "Ani",
                           .password = "pw-U-002"}});
        // The settings and participants are in the database before the server starts, and the
        // staff login needs it running.
        StartServer();
        staff_ = Login("evil@sekolah.id");
        // An empty token would make each later staff call fail for a misleading reason, so the
        // test stops here.
        ASSERT_FALSE(staff_.empty());
    }

    // The headers are taken by value, so adding the content type does not change the caller's
    // list. The revoke calls rely on this, as they share one vector.
    HttpReply Post(const std::string& path,
                   const std::string& body,
                   std::vector<std::string> headers = {}) {
        headers.push_back("Content-Type: application/json");
        return Http("POST", srv_->Url(path), headers, body);
    }
    // Builds a body such as {"no_ujian":"U-001","password":"pw-U-001","device_id":"web-1"}.
    // Nothing is escaped, so the values must hold no quotes.
    HttpReply SignIn(const std::string& no, const std::string& pw, const std::string& dev) {
        return Post("/api/v1/token-peserta/generate", R"({"no_ujian":")" + no +
                                                          R"(","password":")" + pw +
                                                          R"(","device_id":")" + dev + R"("})");
    }
    // Use this only on a successful reply: at() throws when the data or the token is absent.
    std::string TokenOf(const HttpReply& r) {
        return std::string(JsonOf(r).at("data").at("token").as_string());
    }
    HttpReply Validate(const std::string& token) {
        return Http("GET", srv_->Url("/api/v1/token-peserta/validate"),
                    {"Authorization: Bearer " + token});
    }
    std::string Message(const HttpReply& r) {
        return std::string(JsonOf(r).at("message").as_string());
    }

    std::string staff_;
};

TEST_F(ExamEntryHttpTest, DevicesSignInValidateAndLogout) {
    auto start = Http("GET", srv_->Url("/api/v1/zux-browser/start?x=1"));
    EXPECT_EQ(start.status, 200);
    EXPECT_EQ(start.body, "123");

    // The extension needs the exam-browser secret; other clients do not.
    const std::string ext =
        R"({"device_id":"ext-1","device_os":"Win","device_name":"ChromeExtOrvandelCBT"})";
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        int status;
    };
    // The accepted case must stay last. The loop counts the whole devices table and expects 0
    // after each refusal, which would no longer hold once a row is in.
    const std::vector<Case> cases = {
        {"no header", {}, 401},
        {"one word", {"Authorization: " + std::string(kSecret)}, 401},
        {"other secret", {"Authorization: Bearer nope"}, 401},
        {"secret", {"Authorization: Bearer " + std::string(kSecret)}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Post("/api/v1/zux-browser/devices", ext, c.headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        // A refused registration must also leave no row behind, which the status alone would not
        // show.
        EXPECT_EQ(db_.Exec("SELECT count(*) FROM devices"), c.status == 200 ? "1" : "0");
    }
    auto web = Post("/api/v1/zux-browser/devices",
                    R"({"device_id":"web-1","device_os":"Linux","device_name":"web"})");
    ASSERT_EQ(web.status, 200) << web.body;
    EXPECT_EQ(JsonOf(web).at("code"), "00");
    // The test client runs on the same machine, so the address the server records is the loopback
    // one.
    EXPECT_EQ(db_.Exec("SELECT ip_address FROM devices WHERE device_id = 'web-1'"), "127.0.0.1");
    EXPECT_EQ(Post("/api/v1/zux-browser/devices", "{oops").status, 400);

    // Not yet verified today; staff verify it.
    auto refused = SignIn("U-001", "pw-U-001", "web-1");
    // The password is correct here, so the refusal comes from the device and not from the
    // participant.
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(Message(refused), "Device not verified, call your administrator to verify");
    auto unknown = Post("/api/v1/devices/verified", R"({"device_id":"nowhere"})",
                        {"Authorization: Bearer " + staff_});
    EXPECT_EQ(unknown.status, 500);
    EXPECT_EQ(Message(unknown), "Data yang diminta tidak ditemukan");
    // Without a staff token the same request is a 401, so a device cannot verify itself.
    EXPECT_EQ(Post("/api/v1/devices/verified", R"({"device_id":"web-1"})").status, 401);
    auto verified = Post("/api/v1/devices/verified", R"({"device_id":"web-1"})",
                         {"Authorization: Bearer " + staff_});
    ASSERT_EQ(verified.status, 200) << verified.body;

    // This is the very request refused above; only the verification lies between the two.
    auto first = SignIn("U-001", "pw-U-001", "web-1");
    ASSERT_EQ(first.status, 200) << first.body;
    const std::string token = TokenOf(first);
    EXPECT_EQ(token.size(), 135u);
    auto peserta = JsonOf(first).at("data").at("peserta");
    EXPECT_EQ(peserta.at("no_ujian"), "U-001");
    // The seeded participant has no picture, and the reply gives that as an empty string.
    EXPECT_EQ(peserta.at("ava"), "");
    EXPECT_EQ(peserta.at("status"), 0);
    // The database holds only the hash of the token, so the expected value is computed from the
    // token the client received.
    EXPECT_EQ(
        db_.Exec(
            "SELECT api_token FROM pesertas WHERE id = '3f2b8c1e-5d4a-4e9b-8c7d-1a2b3c4d5e6f'"),
        util::GetHash(token));

    auto valid = Validate(token);
    ASSERT_EQ(valid.status, 200) << valid.body;
    EXPECT_EQ(JsonOf(valid).at("data").at("id"), "3f2b8c1e-5d4a-4e9b-8c7d-1a2b3c4d5e6f");

    // A second sign-in ends the first token.
    auto second = SignIn("U-001", "pw-U-001", "web-1");
    ASSERT_EQ(second.status, 200) << second.body;
    const std::string token2 = TokenOf(second);
    auto old = Validate(token);
    EXPECT_EQ(old.status, 400);
    EXPECT_EQ(Message(old), "[CD:41] Waktu login telah berakhir, silakan login kembali");
    EXPECT_EQ(Validate(token2).status, 200);

    // While an attempt runs, logout needs the logout code.
    Insert(db_, JadwalRow{.id = "j-1"});
    // This row gives the participant an attempt, and it has to exist before the revoke calls for
    // the logout code to be demanded.
    Insert(db_, SiswaUjianRow{.id = "su-1",
                              .peserta_id = kAni,
                              .jadwal_id = "j-1",
                              .sisa_waktu = 3600,
                              .created_at = "now",
                              .updated_at = "now"});
    const std::vector<std::string> auth = {"Authorization: Bearer " + token2};
    auto wrong = Post("/api/v1/token-peserta/revoke", R"({"code":"KELUAR-02"})", auth);
    EXPECT_EQ(wrong.status, 500);
    EXPECT_EQ(Message(wrong), "kode logout tidak valid, silakan hubungi administrator");
    // A wrong logout code must not end the session, so the token still validates.
    EXPECT_EQ(Validate(token2).status, 200);
    EXPECT_EQ(Post("/api/v1/token-peserta/revoke", "{oops", auth).status, 400);
    auto out = Post("/api/v1/token-peserta/revoke",
                    R"({"code":")" + std::string(kLogoutCode) + R"("})", auth);
    ASSERT_EQ(out.status, 200) << out.body;
    EXPECT_EQ(JsonOf(out).at("code"), "00");
    EXPECT_EQ(Validate(token2).status, 400);
    // The coalesce turns NULL into visible text, so a cleared token can be told from an empty
    // string.
    EXPECT_EQ(db_.Exec("SELECT coalesce(api_token, '<null>') FROM pesertas WHERE id = "
                       "'3f2b8c1e-5d4a-4e9b-8c7d-1a2b3c4d5e6f'"),
              "<null>");
    // Logout also releases the device from the participant, and not just the token.
    EXPECT_EQ(db_.Exec("SELECT coalesce(peserta_id, '<null>') FROM devices WHERE device_id = "
                       "'web-1'"),
              "<null>");
}

TEST_F(ExamEntryHttpTest, ElevenWrongPasswords) {
    // Registers without a device name and without the secret, which is enough for a client other
    // than the extension.
    ASSERT_EQ(Post("/api/v1/zux-browser/devices", R"({"device_id":"web-1"})").status, 200);
    ASSERT_EQ(Post("/api/v1/devices/verified", R"({"device_id":"web-1"})",
                   {"Authorization: Bearer " + staff_})
                  .status,
              200);

    // The test shows that eleven failures are enough to lock the account, not the exact number at
    // which the lock begins. No reply in the loop gives a sign of it.
    for (int i = 1; i <= 11; ++i) {
        SCOPED_TRACE(i);
        auto r = SignIn("U-001", "salah", "web-1");
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(Message(r), kAuthFailed);
    }
    // The correct password is now refused with the same words, and only the server's log names the
    // real cause.
    auto right = SignIn("U-001", "pw-U-001", "web-1");
    EXPECT_EQ(right.status, 400);
    EXPECT_EQ(Message(right), kAuthFailed);
    EXPECT_NE(srv_->Stderr().find("too many wrong passwords: no_ujian U-001"), std::string::npos);
    // The room's other participants, behind the same address, sign in.
    EXPECT_EQ(SignIn("U-002", "pw-U-002", "web-1").status, 200);

    // Once the window is over the right password is taken.
    db_.Exec(
        "UPDATE pesertas SET login_failed_at = login_failed_at - interval '15 minutes' "
        "WHERE id = '3f2b8c1e-5d4a-4e9b-8c7d-1a2b3c4d5e6f'");
    // The failure time was moved back 15 minutes in the database, so the test need not wait for
    // the window to pass.
    auto later = SignIn("U-001", "pw-U-001", "web-1");
    EXPECT_EQ(later.status, 200) << later.body;
}

}  // namespace
