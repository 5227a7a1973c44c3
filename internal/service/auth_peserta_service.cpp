#include "internal/service/auth_peserta_service.hpp"

#include <openssl/crypto.h>

#include <array>
#include <chrono>
#include <optional>

#include "container/container.hpp"
#include "domain/cache.hpp"
#include "domain/db.hpp"
#include "domain/device.hpp"
#include "domain/peserta.hpp"
#include "domain/setting.hpp"
#include "domain/siswa_ujian.hpp"
#include "domain/storage.hpp"
#include "internal/base/fiber.hpp"
#include "internal/helper/device_validation.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/local_day.hpp"
#include "internal/util/random.hpp"
#include "internal/util/record.hpp"

namespace service {

namespace {

using base::SystemTime;
using domain::Result;
using domain::Status;

constexpr std::chrono::hours kTokenLife{24};
// Wrong passwords an exam number may have in one window before every try,
// right or wrong, is refused until the window ends.
constexpr std::int64_t kMaxLoginFailures = 10;
constexpr std::chrono::minutes kLoginFailureWindow{15};
constexpr const char* kBlockReason = "Tidak fokus pada ujian";
constexpr std::size_t kUlidLength = 26;

std::string IdentityKey(const std::string& digest) {
    return std::string(domain::kPesertaIdentityPrefix) + digest;
}

// Equal texts, in time that depends on neither their contents nor their
// lengths: both sides are compared as digests.
bool SameSecret(const std::string& a, const std::string& b) {
    const std::string da = util::GetHash(a);
    const std::string db = util::GetHash(b);
    return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

SystemTime NowMs() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now());
}

// When a token was issued: its last 26 characters are the ULID made at
// sign-in. A token is only believed once its digest was found, so its time
// cannot be forged; nullopt when the tail is not a ULID.
std::optional<SystemTime> IssuedAt(const std::string& token) {
    static constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    if (token.size() < kUlidLength) {
        return std::nullopt;
    }
    std::uint64_t ms = 0;
    // The first ten characters carry the 48-bit time, the first one only 3
    // bits of it.
    for (std::size_t i = token.size() - kUlidLength, n = 0; n < 10; ++i, ++n) {
        auto v = kCrockford.find(token[i]);
        if (v == std::string_view::npos || (n == 0 && v > 7)) {
            return std::nullopt;
        }
        ms = (ms << 5) | v;
    }
    return SystemTime(std::chrono::milliseconds(ms));
}

bool Expired(const std::optional<SystemTime>& issued, SystemTime now) {
    return !issued || now >= *issued + kTokenLife;
}

class authPesertaService final : public domain::AuthPesertaService {
public:
    authPesertaService(container::Repository* r, container::Helper* h) : r_(r), h_(h) {}

    Result<dto::AuthPesertaRes> Authenticate(const base::Ctx& call,
                                             const dto::AuthPesertaReq& req) override {
        const base::Ctx ctx = r_->DbRepository->Shared(call);
        const SystemTime now = NowMs();
        const SystemTime window_start = now - kLoginFailureWindow;
        // The row by exam number alone; the password is compared here, so
        // the database never compares it and the time taken does not tell
        // how much of it was right. The device is read beside it and looked
        // at only once the participant may sign in.
        std::optional<decltype(r_->PesertaRepository->FindByNoUjian(ctx, req.no_ujian))> read;
        std::optional<decltype(r_->DeviceRepository->FindByDeviceId(ctx, req.device_id))> device;
        base::Together({
            [&] { read.emplace(r_->PesertaRepository->FindByNoUjian(ctx, req.no_ujian)); },
            [&] { device.emplace(r_->DeviceRepository->FindByDeviceId(ctx, req.device_id)); },
        });
        auto& found = *read;
        if (!found) {
            hai::Error(ctx, "[ID:201211-1-405123]", found.error().What());
            return domain::ErrPesertaAuthPFailed();
        }
        domain::Peserta p = std::move(*found);
        if (p.Id.empty()) {
            return domain::ErrPesertaAuthPFailed();
        }
        if (LockedOut(p, window_start)) {
            hai::Warn(ctx, "sign-in refused, too many wrong passwords: no_ujian " + p.NoUjian);
            return domain::ErrPesertaAuthPFailed();
        }
        if (!SameSecret(req.password, p.Password)) {
            auto n = r_->PesertaRepository->CountLoginFailure(ctx, p.Id, now, window_start);
            if (!n) {
                hai::Error(ctx, "[ID:201211-2-405123]", n.error().What());
            } else if (*n >= kMaxLoginFailures) {
                hai::Warn(ctx, "sign-in locked for " + std::to_string(kLoginFailureWindow.count()) +
                                   " minutes after wrong passwords: no_ujian " + p.NoUjian);
            }
            return domain::ErrPesertaAuthPFailed();
        }
        if (p.Status != 1) {
            return domain::ErrAccountInactive(p.BlockReason.value_or(""));
        }
        std::string current = p.ApiToken.value_or("");
        if (!current.empty() && Expired(p.LoginAt, now)) {
            // A dead token counts as signed out, here as in the guard.
            DropToken(ctx, current);
            current.clear();
        }
        if (Setting(ctx, "LOGIN_ONCE_ATIME") == "Y" && !current.empty()) {
            return domain::ErrLoggedIn();
        }
        if (!*device) {
            return hai::LogFail(ctx, "[ID:201211-1-415123]", *device);
        }
        if ((*device)->Id.empty()) {
            return domain::ErrDeviceNotRegistered();
        }
        if (Setting(ctx, "VERIFIED_DEVICE") == "Y" &&
            (!(*device)->LastVerifiedAt ||
             *(*device)->LastVerifiedAt < util::LocalDayBounds(now).first)) {
            return domain::ErrDeviceNotVerified();
        }
        // The device is bound to the participant even when its client is
        // refused; on the way to a token the binding rides on the token's
        // own statement.
        auto rules = helper::ParseDeviceRules(Setting(ctx, "BROWSER_ALLOW_TYPE"));
        if (!helper::GetDeviceValidation(rules, req.UserAgent, (*device)->DeviceName)) {
            if (auto st = r_->DeviceRepository->BindPeserta(ctx, (*device)->Id, p.Id); !st) {
                return hai::LogFail(ctx, "[ID:201221-1-446123]", st);
            }
            return domain::ErrLoginNotAllowAgent();
        }

        auto token = NewToken(p.Id, now);
        if (!token) {
            return hai::LogFail(ctx, "[ID:201221-1-476123]", token);
        }
        const std::string digest = util::GetHash(*token);
        domain::PesertaIdentity who{p.Id, p.NoUjian, p.Nama, p.Ava.value_or("")};
        // The identity is cached before the digest is stored: whoever
        // replaces the digest afterwards (another sign-in, a reset, a block)
        // then finds the entry to drop, and no entry outlives its row.
        if (auto st = r_->CacheGeneralRepository->Set(IdentityKey(digest), util::json::ToJson(who),
                                                      std::chrono::seconds(900));
            !st) {
            return hai::LogFail(ctx, "[ID:201221-1-517023]", st);
        }
        auto replaced = r_->PesertaRepository->SignIn(ctx, p.Id, (*device)->Id, digest, now,
                                                      kMaxLoginFailures, window_start);
        if (!replaced || !*replaced) {
            (void)r_->CacheGeneralRepository->Delete(IdentityKey(digest));
            if (!replaced) {
                return hai::LogFail(ctx, "[ID:201221-1-476123]", replaced);
            }
            hai::Warn(ctx, "sign-in refused, too many wrong passwords: no_ujian " + p.NoUjian);
            return domain::ErrPesertaAuthPFailed();
        }
        if (!replaced->value().empty()) {
            (void)r_->CacheGeneralRepository->Delete(IdentityKey(replaced->value()));
        }
        dto::AuthPesertaRes out;
        out.token = std::move(*token);
        out.peserta = Answer(who);
        return out;
    }

    dto::PesertaData ValidateToken(const base::Ctx& ctx, const std::string& token) override {
        if (token.empty()) {
            return {};
        }
        const std::string digest = util::GetHash(token);
        const std::string key = IdentityKey(digest);
        // The cached value is the participant's row as JSON (field names as keys).
        if (auto hit = domain::GetAs<domain::PesertaIdentity,
                                     util::json::FromJson<domain::PesertaIdentity>>(
                *r_->CacheGeneralRepository, key)) {
            if (Expired(IssuedAt(token), std::chrono::system_clock::now())) {
                DropToken(ctx, digest);
                return {};
            }
            return Answer(**hit);
        }
        auto row = r_->PesertaRepository->FindByApiToken(ctx, digest);
        if (!row) {
            hai::Error(ctx, "[ID:201221-2-517023]", row.error().message);
            return {};
        }
        if (row->Id.empty()) {
            return {};
        }
        if (Expired(IssuedAt(token), std::chrono::system_clock::now())) {
            DropToken(ctx, digest);
            return {};
        }
        domain::PesertaIdentity who{row->Id, row->NoUjian, row->Nama, row->Ava.value_or("")};
        if (auto st = r_->CacheGeneralRepository->Set(key, util::json::ToJson(who),
                                                      std::chrono::seconds(900));
            !st) {
            hai::Error(ctx, "[ID:201221-3-517023]", st.error().message);
            return {};
        }
        return Answer(who);
    }

    Status RevokeToken(const base::Ctx& ctx, const std::string& code) override {
        if (!ctx.peserta || ctx.peserta->id.empty()) {
            return domain::ErrDataNotFound();
        }
        const std::string& id = ctx.peserta->id;
        auto running = r_->SiswaUjianRepository->FindActiveLatestByPesertaId(ctx, id);
        if (!running) {
            return hai::LogFail(ctx, "[ID:ID:201021-1-196223]", running);
        }
        if (!running->Id.empty() && Setting(ctx, "SECRET_ZUX_LOGOUT_ACTIVE") == "00" &&
            !SameSecret(code, Setting(ctx, "SECRET_ZUX_LOGOUT"))) {
            return domain::ErrLogoutCodeInvalid();
        }
        auto p = r_->PesertaRepository->FindById(ctx, id);
        if (!p) {
            return hai::LogFail(ctx, "[ID:ID:201021-1-236223]", p);
        }
        const std::string digest = p->ApiToken.value_or("");
        if (!digest.empty()) {
            (void)r_->CacheGeneralRepository->Delete(IdentityKey(digest));
        }
        // The devices are released even if the token is gone already.
        (void)r_->DeviceRepository->VoidByPesertaId(ctx, id);
        if (digest.empty()) {
            return domain::Ok();
        }
        return r_->PesertaRepository->SetNullApiToken(ctx, digest);
    }

    Result<std::string> CounterBlock(const base::Ctx& ctx, const std::string& peserta_id) override {
        auto cleared = r_->PesertaRepository->BlockSignOut(ctx, peserta_id, kBlockReason,
                                                           std::chrono::system_clock::now());
        if (!cleared) {
            return hai::LogFail(ctx, "[ID:201014-2-454123]", cleared);
        }
        hai::Info(ctx, "void-peserta-id :" + peserta_id);
        if (auto st = r_->DeviceRepository->VoidByPesertaId(ctx, peserta_id); !st) {
            return hai::LogFail(ctx, "[ID:201212-1-395123]", st);
        }
        if (!cleared->empty()) {
            (void)r_->CacheGeneralRepository->Delete(IdentityKey(*cleared));
        }
        return std::string(kBlockReason);
    }

private:
    static bool LockedOut(const domain::Peserta& p, SystemTime window_start) {
        return p.LoginFailures >= kMaxLoginFailures && p.LoginFailedAt &&
               *p.LoginFailedAt > window_start;
    }

    // The participant's id, "|", a fresh UUID, 36 characters from the
    // cryptographic source and a ULID of the issue time.
    static Result<std::string> NewToken(const std::string& id, SystemTime issued) {
        auto random = util::GenerateRandomString(36);
        if (!random) {
            return random.error();
        }
        std::array<unsigned char, 10> entropy{};
        if (auto st = util::RandomBytes(entropy.data(), entropy.size()); !st) {
            return st.error();
        }
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(issued.time_since_epoch());
        return id + "|" + util::NewUUID() + *random +
               util::EncodeULID(static_cast<std::uint64_t>(ms.count()), entropy);
    }

    // Signs out a token found dead: its identity and, when the row still
    // holds it, its digest.
    void DropToken(const base::Ctx& ctx, const std::string& digest) {
        (void)r_->CacheGeneralRepository->Delete(IdentityKey(digest));
        if (auto st = r_->PesertaRepository->SetNullApiToken(ctx, digest); !st) {
            hai::Error(ctx, "[ID:201221-4-517023]", st.error().What());
        }
    }

    std::string Setting(const base::Ctx& ctx, const std::string& code) const {
        return h_->SettingSingletonHelper ? h_->SettingSingletonHelper->Get(ctx, code) : "";
    }

    dto::PesertaData Answer(const domain::PesertaIdentity& p) const {
        dto::PesertaData d;
        d.id = p.Id;
        d.name = p.Nama;
        d.no_ujian = p.NoUjian;
        if (!p.Ava.empty() && h_ != nullptr && h_->StorageHelper) {
            d.ava = h_->StorageHelper->GetAssetURL(p.Ava);
        }
        return d;
    }

    container::Repository* r_;
    container::Helper* h_;
};

}  // namespace

std::unique_ptr<domain::AuthPesertaService> NewAuthPeserta(container::Repository* r,
                                                           container::Helper* h) {
    return std::make_unique<authPesertaService>(r, h);
}

}  // namespace service
