// Participant sign-in, validation, sign-out and the block, and exam devices,
// through their services against a real PostgreSQL.

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <thread>

#include "container/complete.hpp"
#include "internal/component/database.hpp"
#include "internal/helper/device_validation.hpp"
#include "internal/helper/setting_singleton_helper.hpp"
#include "internal/helper/storage_helper.hpp"
#include "internal/middleware/auth_middleware.hpp"
#include "internal/repository/cache_repository.hpp"
#include "internal/repository/device_repository.hpp"
#include "internal/repository/peserta_repository.hpp"
#include "internal/repository/siswa_ujian_repository.hpp"
#include "internal/service/auth_peserta_service.hpp"
#include "internal/service/device_service.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/local_day.hpp"
#include "internal/util/timefmt.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/pg.hpp"

namespace {

using Kind = domain::Error::Kind;

constexpr const char* kChrome = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36";

// Capture is a free function without access to the fixture, so the lines live in globals. The
// mutex lets it be called from several threads while a test reads them.
std::mutex g_log_mu;
std::vector<std::string> g_log;
void Capture(std::string_view line) {
    std::lock_guard<std::mutex> lock(g_log_mu);
    // Copies the text, since the view need not outlive the call.
    g_log.emplace_back(line);
}

// A timestamp literal of a column (UTC clock time).
std::string Ts(base::SystemTime t) { return "'" + util::FormatRFC3339UTC(t) + "'::timestamp"; }

// Builds repositories, helpers and services by hand on a scratch database and seeds two
// participants and two registered devices. The helpers and services receive the addresses of repo_
// and helper_, so those are filled first and stay in place for the whole test.
class AuthPesertaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        auto pool = component::GetDatabaseConnection(db_.Part());
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        cfg_.Server.ServerAssetURL = "http://cbt.test";
        repo_.CacheGeneralRepository = repository::NewBigCache(std::chrono::hours(1));
        repo_.DbRepository = component::NewDbRepository(*pool);
        repo_.PesertaRepository = repository::NewPeserta(*pool);
        repo_.DeviceRepository = repository::NewDevice(*pool);
        repo_.SiswaUjianRepository = repository::NewSiswaUjian(*pool);
        helper_.SettingSingletonHelper = helper::NewSettingSingleton(&repo_);
        helper_.StorageHelper = helper::NewStorage(cfg_);
        svc_.AuthPesertaService = service::NewAuthPeserta(&repo_, &helper_);
        svc_.DeviceService = service::NewDevice(&repo_);
        AddPeserta("p-1", "U-001", "rahasia");
        AddPeserta("p-2", "U-002", "sandi");
        Register("dev-1");
        Register("dev-2");
        {
            // g_log outlives a single test, so lines of an earlier one are dropped before the sink
            // is set. The inner block gives the lock back at once.
            std::lock_guard<std::mutex> lock(g_log_mu);
            g_log.clear();
        }
        hai::SetSinkForTest(Capture);
    }
    // Takes Capture out again, so that what is logged after this test no longer lands in g_log.
    void TearDown() override { hai::SetSinkForTest(nullptr); }

    void AddPeserta(const std::string& id, const std::string& no, const std::string& pw) {
        Insert(db_, testsupport::PesertaRow{.id = id,
                                            .no_ujian = no,
                                            .nama = "Nama " + id,
                                            .password = pw,
                                            .ava = "zux-photo-student/" + id + ".png"});
    }
    // An ASSERT here ends just this helper, not the calling test. The default name "web" is also
    // what a second registration of the same key writes.
    void Register(const std::string& key, const std::string& name = "web") {
        dto::DeviceReq d{key, "Linux", name, "10.0.0.9"};
        ASSERT_TRUE(svc_.DeviceService->Store(ctx_, d));
    }
    // Puts the setting straight into the cache under its prefixed key and writes no row. Later
    // calls in the same test then act on the new value.
    void Set(const std::string& code, const std::string& value) {
        ASSERT_TRUE(repo_.CacheGeneralRepository->Set(domain::kSettingCachePrefix + code, value,
                                                      std::chrono::seconds(0)));
    }
    domain::Result<dto::AuthPesertaRes> SignIn(const std::string& no,
                                               const std::string& pw,
                                               const std::string& device = "dev-1",
                                               const std::string& ua = kChrome) {
        return svc_.AuthPesertaService->Authenticate(ctx_, {no, pw, device, ua});
    }
    // On a failed sign-in this records the failure and returns an empty string, so the test runs
    // on and reports its later checks too.
    std::string Token(const std::string& no, const std::string& pw) {
        auto r = SignIn(no, pw);
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r ? r->token : "";
    }
    // Not a pure read: validating an expired token also removes its cache entry and the digest in
    // the row, as TokensEndAfterADay checks.
    bool Valid(const std::string& token) {
        return !svc_.AuthPesertaService->ValidateToken(ctx_, token).Empty();
    }
    // The coalesce turns a NULL into the text <null>, which keeps it apart from an empty string.
    // The column name is pasted into the SQL as it is.
    std::string Col(const std::string& col, const std::string& id = "p-1") {
        return db_.Exec("SELECT coalesce(" + col + "::text, '<null>') FROM pesertas WHERE id = '" +
                        id + "'");
    }
    std::string Dev(const std::string& col, const std::string& key = "dev-1") {
        return db_.Exec("SELECT coalesce(" + col + "::text, '<null>') FROM devices WHERE " +
                        "device_id = '" + key + "'");
    }
    // A schedule of the given state with one attempt of the participant of
    // the given state, created at the given time.
    void AddAttempt(const std::string& id, int jadwal_status, int status, base::SystemTime at) {
        // Each attempt gets a schedule of its own, named after it: a-running belongs to
        // j-a-running. One test can thus combine different schedule states without clashing ids.
        Insert(db_, testsupport::JadwalRow{.id = "j-" + id, .status_ujian = jadwal_status});
        Insert(db_, testsupport::SiswaUjianRow{.id = id,
                                               .peserta_id = "p-1",
                                               .jadwal_id = "j-" + id,
                                               .status_ujian = status,
                                               .sisa_waktu = 3600,
                                               .created_at = util::FormatRFC3339UTC(at),
                                               .updated_at = util::FormatRFC3339UTC(at)});
    }
    // Copies the matching lines under the lock and returns them in the order they were logged, so
    // back() is the latest warning.
    std::vector<std::string> Warnings() {
        std::lock_guard<std::mutex> lock(g_log_mu);
        std::vector<std::string> out;
        for (const auto& l : g_log) {
            if (l.find("\"WARN\"") != std::string::npos) {
                out.push_back(l);
            }
        }
        return out;
    }

    testsupport::ScratchDb db_;
    config::Config cfg_;
    container::Repository repo_;
    container::Helper helper_;
    container::Service svc_;
    base::Ctx ctx_;
};

TEST_F(AuthPesertaTest, TokenDigestCacheAndSecondSignIn) {
    auto first = SignIn("U-001", "rahasia");
    ASSERT_TRUE(first.has_value()) << first.error().message;
    const std::string& token = first->token;
    // The id, "|", a UUID, 36 random characters and a ULID.
    EXPECT_EQ(token.size(), 3u + 1 + 36 + 36 + 26);
    EXPECT_EQ(token.rfind("p-1|", 0), 0u);
    EXPECT_EQ(first->peserta.id, "p-1");
    EXPECT_EQ(first->peserta.name, "Nama p-1");
    EXPECT_EQ(first->peserta.no_ujian, "U-001");
    EXPECT_EQ(first->peserta.ava, "http://cbt.test/wormhole/zux-photo-student/p-1.png");
    EXPECT_EQ(first->peserta.status, 0);
    // Only the digest is kept, in the row and as the cache key.
    EXPECT_EQ(Col("api_token"), util::GetHash(token));
    // The sign-in itself fills the cache; no token has been validated yet at this point.
    EXPECT_TRUE(repo_.CacheGeneralRepository->Get("x-peserta:" + util::GetHash(token)));
    EXPECT_EQ(Dev("peserta_id"), "p-1");

    auto who = svc_.AuthPesertaService->ValidateToken(ctx_, token);
    EXPECT_EQ(who.id, "p-1");
    EXPECT_EQ(who.status, 0);

    // A second sign-in, on another device, ends the first token at once
    // and binds that device too.
    auto second = SignIn("U-001", "rahasia", "dev-2");
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_NE(second->token, token);
    // The first token was in the cache a moment ago, so replacing the digest in the row is not
    // enough: the old cache entry has to stop counting as well.
    EXPECT_FALSE(Valid(token));
    EXPECT_TRUE(Valid(second->token));
    EXPECT_EQ(Dev("peserta_id", "dev-2"), "p-1");
}

TEST_F(AuthPesertaTest, RefusalsInTheirOrder) {
    // Blocks the second participant directly in the table. The reason stored here returns in
    // square brackets in the refusal expected below.
    db_.Exec(
        "UPDATE pesertas SET status = 0, block_reason = 'Tidak fokus pada ujian' "
        "WHERE id = 'p-2'");
    struct Case {
        const char* name;
        std::string no, pw, device;
        Kind kind;
        std::string message;
    };
    const std::string auth_failed = domain::ErrPesertaAuthPFailed().message;
    // An unknown number and a wrong password must give the same kind and message, so the reply
    // does not tell whether the number exists. Rows with two things wrong at once fix which check
    // comes first.
    const std::vector<Case> cases = {
        {"unknown number", "U-999", "rahasia", "dev-1", Kind::kPesertaAuthFailed, auth_failed},
        {"wrong password", "U-001", "Rahasia", "dev-1", Kind::kPesertaAuthFailed, auth_failed},
        {"password prefix", "U-001", "rahasi", "dev-1", Kind::kPesertaAuthFailed, auth_failed},
        // Credentials before the status, the status before the device.
        {"blocked, wrong password", "U-002", "x", "nowhere", Kind::kPesertaAuthFailed, auth_failed},
        {"blocked", "U-002", "sandi", "nowhere", Kind::kInternal,
         "akun anda tidak aktif [Tidak fokus pada ujian]"},
        {"unregistered device", "U-001", "rahasia", "nowhere", Kind::kDeviceNotRegistered,
         "Device not registered, call your administrator"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = SignIn(c.no, c.pw, c.device);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().message, c.message);
    }
    // Even the last case, with the right password but an unregistered device, must not leave a
    // token behind.
    EXPECT_EQ(Col("api_token"), "<null>");
}

TEST_F(AuthPesertaTest, LoginOnceATime) {
    Set("LOGIN_ONCE_ATIME", "Y");
    std::string token = Token("U-001", "rahasia");
    // Refused also on the device of the first sign-in; the token stays.
    auto again = SignIn("U-001", "rahasia", "dev-1");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message,
              "akun sedang login, silakan minta administrator untuk mereset login peserta");
    EXPECT_TRUE(Valid(token));

    // A token past its 24 hours is no sign-in: the participant gets in, and
    // the old token is gone.
    auto issued = std::chrono::system_clock::now() - std::chrono::hours(25);
    // Just the row's login_at is moved back 25 hours. The token still carries its fresh issue
    // time, but the row holds only its digest, so the sign-in has to judge the age by login_at.
    db_.Exec("UPDATE pesertas SET login_at = " + Ts(issued) + " WHERE id = 'p-1'");
    auto later = SignIn("U-001", "rahasia");
    ASSERT_TRUE(later.has_value()) << later.error().message;
    EXPECT_FALSE(Valid(token));

    // A dead token is cleared even when the sign-in then fails.
    db_.Exec("UPDATE pesertas SET login_at = " + Ts(issued) + " WHERE id = 'p-1'");
    // The setting is still on and login_at is old again. The sign-in stops at the unknown device,
    // yet the outdated digest must already be gone from the row.
    EXPECT_FALSE(SignIn("U-001", "rahasia", "nowhere").has_value());
    EXPECT_EQ(Col("api_token"), "<null>");

    // Just the capital Y turns the rule on. With a small y the second sign-in succeeds and
    // replaces the first token.
    Set("LOGIN_ONCE_ATIME", "y");
    std::string a = Token("U-001", "rahasia");
    std::string b = Token("U-001", "rahasia");
    EXPECT_FALSE(Valid(a));
    EXPECT_TRUE(Valid(b));
}

// With the setting on, a device must have been verified on the current local day. Midnight itself
// counts as today, and one second earlier does not.
TEST_F(AuthPesertaTest, VerifiedDevice) {
    Set("VERIFIED_DEVICE", "Y");
    const auto midnight = util::LocalDayBounds(std::chrono::system_clock::now()).first;
    const std::string not_verified = domain::ErrDeviceNotVerified().message;
    // The argument is a piece of SQL, so a case can pass NULL as well as a timestamp literal made
    // by Ts.
    auto at = [&](const std::string& v) {
        db_.Exec("UPDATE devices SET last_verified_at = " + v + " WHERE device_id = 'dev-1'");
        auto r = SignIn("U-001", "rahasia");
        return r ? std::string("ok") : r.error().message;
    };
    EXPECT_EQ(at("NULL"), not_verified);
    EXPECT_EQ(at(Ts(midnight - std::chrono::seconds(1))), not_verified);
    EXPECT_EQ(at(Ts(midnight)), "ok");

    // Registering the key again withdraws the verification; staff verify
    // it anew.
    Register("dev-1");
    EXPECT_EQ(SignIn("U-001", "rahasia").error().message, not_verified);
    // Verified sets the time that the registration above cleared, so the same sign-in passes again
    // without any other change.
    ASSERT_TRUE(svc_.DeviceService->Verified(ctx_, "dev-1"));
    EXPECT_TRUE(SignIn("U-001", "rahasia").has_value());

    auto unknown = svc_.DeviceService->Verified(ctx_, "nowhere");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "Data yang diminta tidak ditemukan");
}

TEST_F(AuthPesertaTest, RefusedClientKeepsBindingAndToken) {
    // This token is issued on dev-1. The refused attempt comes from dev-2, so the later checks can
    // tell the binding of the new device from the fate of the old token.
    std::string token = Token("U-001", "rahasia");
    Set("BROWSER_ALLOW_TYPE", R"([{"code":"00"}])");
    auto r = SignIn("U-001", "rahasia", "dev-2");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Perangkat tidak diperbolehkan untuk mengakses ujian");
    // The device is bound although the sign-in is refused for its client. The token, in contrast,
    // must not be replaced until that check has passed.
    EXPECT_EQ(Dev("peserta_id", "dev-2"), "p-1");
    EXPECT_TRUE(Valid(token));
    // With the same setting, number and device, only the user agent differs, so the refusal above
    // was about the client.
    EXPECT_TRUE(SignIn("U-001", "rahasia", "dev-2", std::string(helper::kExamBrowserUserAgent)));
}

TEST_F(AuthPesertaTest, WrongPasswordsLockTheExamNumber) {
    const std::string auth_failed = domain::ErrPesertaAuthPFailed().message;
    // Nine failures and a success start the count again.
    for (int i = 0; i < 9; ++i) {
        ASSERT_FALSE(SignIn("U-001", "salah"));
    }
    ASSERT_TRUE(SignIn("U-001", "rahasia"));
    EXPECT_EQ(Col("login_failures"), "0");

    // The tenth failure, which fills the count, still gets the ordinary reply, so the caller sees
    // no change when the lock sets in.
    for (int i = 0; i < 10; ++i) {
        auto r = SignIn("U-001", "salah");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, auth_failed);
    }
    // The eleventh try is refused with the same reply, right or wrong.
    for (const char* pw : {"salah", "rahasia"}) {
        SCOPED_TRACE(pw);
        auto r = SignIn("U-001", pw);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, Kind::kPesertaAuthFailed);
        EXPECT_EQ(r.error().message, auth_failed);
    }
    auto warns = Warnings();
    ASSERT_GE(warns.size(), 3u);
    // The latest warning belongs to the try with the right password. It must name the exam number
    // and must not contain the password that was sent.
    EXPECT_NE(warns.back().find("U-001"), std::string::npos);
    EXPECT_EQ(warns.back().find("rahasia"), std::string::npos);
    // Another exam number on the same device is not held up.
    EXPECT_TRUE(SignIn("U-002", "sandi"));

    // A window that started more than 15 minutes ago is over.
    auto started = std::chrono::system_clock::now() - std::chrono::minutes(14);
    db_.Exec("UPDATE pesertas SET login_failed_at = " + Ts(started) + " WHERE id = 'p-1'");
    EXPECT_FALSE(SignIn("U-001", "rahasia"));
    started = std::chrono::system_clock::now() - std::chrono::minutes(16);
    db_.Exec("UPDATE pesertas SET login_failed_at = " + Ts(started) + " WHERE id = 'p-1'");
    auto back = SignIn("U-001", "rahasia");
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // The success clears both the count and the start of the window, so the next failure begins a
    // new one.
    EXPECT_EQ(Col("login_failures"), "0");
    EXPECT_EQ(Col("login_failed_at"), "<null>");
}

// The token's statement binds the device too, also when it refuses the token
// to a lock-out that a failure counted after the service's read set.
TEST_F(AuthPesertaTest, SignInStatementBindsTheDeviceEitherWay) {
    const auto now = std::chrono::system_clock::now();
    const auto window_start = now - std::chrono::minutes(15);
    auto& repo = *repo_.PesertaRepository;
    // Ten failures counted just now, against the limit of 10 and a window reaching back 15
    // minutes, put p-1 in the locked state before the statement runs.
    db_.Exec("UPDATE pesertas SET login_failures = 10, login_failed_at = " + Ts(now) +
             " WHERE id = 'p-1'");
    auto refused = repo.SignIn(ctx_, "p-1", Dev("id", "dev-2"), "digest-1", now, 10, window_start);
    ASSERT_TRUE(refused.has_value()) << refused.error().message;
    // Two layers of result: the outer one says that the statement ran, the empty inner one that no
    // token was stored. A lock-out is therefore no database error.
    EXPECT_FALSE(refused->has_value());
    EXPECT_EQ(Dev("peserta_id", "dev-2"), "p-1");
    EXPECT_EQ(Col("api_token"), "<null>");
    EXPECT_EQ(Dev("peserta_id"), "<null>");

    auto stored = repo.SignIn(ctx_, "p-2", Dev("id"), "digest-2", now, 10, window_start);
    ASSERT_TRUE(stored.has_value()) << stored.error().message;
    // The inner value is present but empty here. The "?" fallback keeps that apart from a missing
    // value, which is the refusal tested above.
    EXPECT_EQ(stored->value_or("?"), "");
    EXPECT_EQ(Dev("peserta_id"), "p-2");
    EXPECT_EQ(Col("api_token", "p-2"), "digest-2");
    // Binding dev-1 to p-2 must leave the other device with p-1.
    EXPECT_EQ(Dev("peserta_id", "dev-2"), "p-1");
}

TEST_F(AuthPesertaTest, TokensEndAfterADay) {
    // Tokens as a sign-in makes them, issued at the given time.
    auto make = [](base::SystemTime issued) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(issued.time_since_epoch());
        std::array<unsigned char, 10> entropy{};
        return "p-1|" + util::NewUUID() + std::string(36, 'x') +
               util::EncodeULID(static_cast<std::uint64_t>(ms.count()), entropy);
    };
    const auto now = std::chrono::system_clock::now();
    struct Case {
        const char* name;
        std::string token;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"23 hours old", make(now - std::chrono::hours(23)), true},
        {"25 hours old", make(now - std::chrono::hours(25)), false},
        {"not a token of ours", "p-1|token", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string digest = util::GetHash(c.token);
        // Just the digest is written, so the three cases differ in the token's own text alone. The
        // text without a ULID at its end must be refused like an expired one, although its digest
        // matches the row.
        db_.Exec("UPDATE pesertas SET api_token = '" + digest + "' WHERE id = 'p-1'");
        // Twice: from the row, then from the cache.
        EXPECT_EQ(Valid(c.token), c.valid);
        EXPECT_EQ(Valid(c.token), c.valid);
        // A refusal does more than answer no: it also clears the digest from the row, so the dead
        // token no longer counts as a sign-in.
        EXPECT_EQ(Col("api_token"), c.valid ? digest : "<null>");
    }

    // Found expired in the cache: the entry and the row's digest go.
    const std::string old = make(now - std::chrono::hours(25));
    const std::string digest = util::GetHash(old);
    db_.Exec("UPDATE pesertas SET api_token = '" + digest + "' WHERE id = 'p-1'");
    // Planting the entry by hand makes validation find the token in the cache first, so the age
    // check has to cover that path as well as the one through the row.
    ASSERT_TRUE(repo_.CacheGeneralRepository->Set(
        "x-peserta:" + digest, R"({"Id":"p-1","NoUjian":"U-001","Nama":"A","Ava":""})",
        std::chrono::seconds(0)));
    EXPECT_FALSE(Valid(old));
    EXPECT_FALSE(repo_.CacheGeneralRepository->Get("x-peserta:" + digest));
    EXPECT_EQ(Col("api_token"), "<null>");

    // The guard answers the expired reply.
    middleware::Guards g = middleware::NewGuards(&svc_, &helper_);
    web::Request req;
    req.headers = {{"Authorization", "Bearer " + old}};
    web::Response res;
    EXPECT_FALSE(g.AuthenticatePeserta(req, res));
    EXPECT_EQ(res.status, 400);
    EXPECT_NE(res.body.find("[CD:41]"), std::string::npos);
}

TEST_F(AuthPesertaTest, LogoutAndTheLogoutCode) {
    Set("SECRET_ZUX_LOGOUT_ACTIVE", "00");
    Set("SECRET_ZUX_LOGOUT", "K0DE-99");
    // The service takes the participant from the context, so the token is validated first and its
    // data attached. This happens on a copy, which keeps ctx_ free of a participant for the other
    // calls.
    auto logout = [&](const std::string& token, const std::string& code) {
        base::Ctx c = ctx_;
        c.peserta =
            std::make_shared<dto::PesertaData>(svc_.AuthPesertaService->ValidateToken(ctx_, token));
        auto st = svc_.AuthPesertaService->RevokeToken(c, code);
        return st ? std::string("ok") : st.error().message;
    };
    const std::string bad_code = "kode logout tidak valid, silakan hubungi administrator";
    const auto now = std::chrono::system_clock::now();

    // Attempts that do not run today need no code.
    AddAttempt("a-paused", 8, 1, now);
    AddAttempt("a-yesterday", 1, 1, util::LocalDayBounds(now).first - std::chrono::minutes(1));
    AddAttempt("a-enrolled", 1, 0, now);
    std::string token = Token("U-001", "rahasia");
    EXPECT_EQ(logout(token, ""), "ok");
    EXPECT_FALSE(Valid(token));
    EXPECT_EQ(Col("api_token"), "<null>");
    // Signing out also releases the device that the sign-in had bound.
    EXPECT_EQ(Dev("peserta_id"), "<null>");

    // A running attempt of today asks for the code.
    AddAttempt("a-running", 1, 1, util::LocalDayBounds(now).first);
    token = Token("U-001", "rahasia");
    // The code must match in full: empty, one character short, one too many and the wrong letter
    // case are all refused. A refusal leaves the token working, so the participant can try again.
    for (const char* code : {"", "K0DE-9", "K0DE-999", "k0de-99"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(logout(token, code), bad_code);
        EXPECT_TRUE(Valid(token));
    }
    EXPECT_EQ(logout(token, "K0DE-99"), "ok");
    EXPECT_FALSE(Valid(token));

    // With the code setting off, or the stored code empty too, no code.
    token = Token("U-001", "rahasia");
    // The running attempt is still there. An empty stored code matches the empty one given, so the
    // sign-out goes through.
    Set("SECRET_ZUX_LOGOUT", "");
    EXPECT_EQ(logout(token, ""), "ok");
    token = Token("U-001", "rahasia");
    Set("SECRET_ZUX_LOGOUT", "K0DE-99");
    // The stored code is back, but with the switch at 01 it is not compared, and even a wrong one
    // passes.
    Set("SECRET_ZUX_LOGOUT_ACTIVE", "01");
    EXPECT_EQ(logout(token, "wrong"), "ok");
}

// Blocking does several things at once: it stores status, reason and time, removes the token and
// frees the device. The reason is also the return value.
TEST_F(AuthPesertaTest, CounterBlock) {
    std::string token = Token("U-001", "rahasia");
    auto r = svc_.AuthPesertaService->CounterBlock(ctx_, "p-1");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, "Tidak fokus pada ujian");
    EXPECT_EQ(Col("status"), "0");
    EXPECT_EQ(Col("block_reason"), "Tidak fokus pada ujian");
    EXPECT_NE(Col("blocked_at"), "<null>");
    EXPECT_EQ(Col("api_token"), "<null>");
    EXPECT_EQ(Dev("peserta_id"), "<null>");
    // The token was cached by the sign-in, so this fails if the block clears only the row.
    EXPECT_FALSE(Valid(token));
    auto again = SignIn("U-001", "rahasia");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, "akun anda tidak aktif [Tidak fokus pada ujian]");
}

TEST_F(AuthPesertaTest, DeviceRegistration) {
    ASSERT_TRUE(SignIn("U-001", "rahasia"));
    // Both devices start with two focus losses and a verification, but just dev-1 is bound to a
    // participant. That difference decides what registering again does to out_count.
    db_.Exec(
        "UPDATE devices SET out_count = 2, last_verified_at = now() WHERE device_id IN "
        "('dev-1', 'dev-2')");
    const std::string id = Dev("id");
    const std::string created = Dev("created_at");
    dto::DeviceReq d{"dev-1", "Windows", "ChromeExtOrvandelCBT", "10.0.0.7"};
    ASSERT_TRUE(svc_.DeviceService->Store(ctx_, d));
    // Registering a known key updates its row: the id and the binding stay, while the descriptive
    // fields and created_at are renewed and the verification is withdrawn.
    EXPECT_EQ(Dev("id"), id);
    EXPECT_EQ(Dev("peserta_id"), "p-1");
    EXPECT_EQ(Dev("device_os") + " " + Dev("device_name") + " " + Dev("ip_address"),
              "Windows ChromeExtOrvandelCBT 10.0.0.7");
    EXPECT_EQ(Dev("last_verified_at"), "<null>");
    EXPECT_NE(Dev("created_at"), created);
    // Bound to a participant, the focus losses stay; unbound, they restart.
    EXPECT_EQ(Dev("out_count"), "2");
    Register("dev-2");
    EXPECT_EQ(Dev("out_count", "dev-2"), "0");

    auto shown = svc_.DeviceService->Show(ctx_, "p-1");
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->device_name, "ChromeExtOrvandelCBT");
    EXPECT_EQ(shown->peserta_id, "p-1");
    EXPECT_FALSE(shown->is_active);
    // Of two bound devices, the one registered last.
    ASSERT_TRUE(SignIn("U-001", "rahasia", "dev-2"));
    // dev-2 was registered again after dev-1 took its Windows data, so its Linux must be shown.
    EXPECT_EQ(svc_.DeviceService->Show(ctx_, "p-1")->device_os, "Linux");
    // A participant without a device is no error: the call succeeds and the fields are empty.
    auto none = svc_.DeviceService->Show(ctx_, "p-2");
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->device_os + none->device_name + none->ip_address + none->peserta_id, "");

    // An empty key is a key; first registrations racing give one row.
    Register("");
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM devices WHERE device_id = ''"), "1");
    // Eight threads register one new key at the same time. Each call must succeed, so a thread
    // that loses the race may not report a duplicate. The joins come before the count, so no
    // insert is still under way.
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i) {
        racers.emplace_back([&] {
            dto::DeviceReq same{"dev-race", "Linux", "web", "10.0.0.1"};
            EXPECT_TRUE(svc_.DeviceService->Store(ctx_, same));
        });
    }
    for (auto& t : racers) {
        t.join();
    }
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM devices WHERE device_id = 'dev-race'"), "1");
}

}  // namespace
