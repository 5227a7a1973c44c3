/*
 * Signs users in with e-mail and password and answers later requests from the token they were
 * given. The token table and the cache are both looked up by the digest that GetHash makes of the
 * token, not by the token itself. Authenticate writes a token row and a cached copy of the user;
 * ValidateToken reads the cache first, falls back to the tables and then fills the cache again;
 * RevokeToken removes both. Menu rights come from a separate cache entry per role, which must be
 * filled beforehand, since without it a sign-in fails.
 */
#include "internal/service/auth_service.hpp"

#include <chrono>

#include "container/container.hpp"
#include "domain/access_token.hpp"
#include "domain/cache.hpp"
#include "domain/role_menu.hpp"
#include "domain/user.hpp"
#include "internal/service/role_menu_service.hpp"
#include "internal/util/bcrypt.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/random.hpp"
#include "internal/util/record.hpp"

namespace dto {

void WriteValue(std::string& out, const UserData& u) {
    // Written by hand for the shared menus text: a member described later
    // must be written here too.
    static_assert(
        boost::mp11::mp_size<
            boost::describe::describe_members<UserData, boost::describe::mod_any_access>>::value ==
        5);
    using util::json::WriteString;
    out += "{\"id\":";
    WriteString(out, u.id);
    out += ",\"name\":";
    WriteString(out, u.name);
    out += ",\"email\":";
    WriteString(out, u.email);
    out += ",\"role\":";
    WriteString(out, u.role);
    out += ",\"menus\":";
    // menus_json is pasted in unescaped, so it must already be a complete JSON value. A null or
    // empty text falls back to encoding menus.
    if (u.menus_json && !u.menus_json->empty()) {
        out += *u.menus_json;
    } else {
        util::json::WriteValue(out, u.menus);
    }
    out += '}';
}

}  // namespace dto

namespace service {

namespace {
using domain::Result;
using domain::Status;
using hai::LogFail;

// 15 * 60 gives 900 seconds. While an entry lives, ValidateToken takes the user from it without
// reading the tables, so a changed user row can go unnoticed that long unless the entry is
// deleted.
constexpr auto kIdentityTtl = std::chrono::seconds(15 * 60);

class authService final : public domain::AuthService {
public:
    explicit authService(container::Repository* r) : r_(r) {}

    Result<dto::AuthRes> Authenticate(const base::Ctx& ctx, const dto::AuthReq& req) override {
        auto user = r_->UserRepository->FindByEmail(ctx, req.email);
        if (!user) {
            return LogFail(ctx, "[ID:201221-1-497023]", user);
        }
        // A missing account comes back as a success with an empty Id, so the error test above does
        // not catch it.
        if (user->Id.empty()) {
            hai::Error(ctx, "[ID:201221-2-497023]", "");
            // Checked as a wrong password would be, so the reply time does not
            // tell which e-mails have an account.
            (void)util::bcrypt::Verify(req.password,
                                       util::bcrypt::DummyHash(util::bcrypt::kAccountCost));
            return domain::ErrUserNotFound();
        }
        // The same error as for an unknown e-mail, so the reply does not tell the two cases apart.
        if (!util::bcrypt::Verify(req.password, user->Password)) {
            return domain::ErrUserNotFound();
        }
        // A failing random source fails the login: no weak token is made.
        auto token = util::GenerateRandomString(64);
        if (!token) {
            return LogFail(ctx, "[ID:201221-3-497023]", token);
        }
        // Only the digest is stored; the token itself leaves in the reply below and cannot be read
        // back from the row.
        std::string digest = util::GetHash(*token);
        domain::AccessToken row;
        row.TokenableId = user->Id;
        row.Token = digest;
        if (auto st = r_->AccessTokenRepository->Save(ctx, row); !st) {
            return LogFail(ctx, "[ID:201221-3-497023]", st);
        }
        // The key must be built as in ValidateToken and RevokeToken, prefix plus digest, or they
        // would miss this entry.
        if (auto st =
                r_->CacheGeneralRepository->Set(std::string(domain::kUserIdentityPrefix) + digest,
                                                util::json::ToJson(*user), kIdentityTtl);
            !st) {
            return LogFail(ctx, "[ID:201221-4-497023]", st);
        }
        auto menus = Menus(user->Role);
        if (!menus) {
            return LogFail(ctx,
                           menus.error().Is(domain::Error::Kind::kEntryNotFound)
                               ? "[ID:201322-1-290023]"
                               : "[ID:201322-2-290023]",
                           menus);
        }
        dto::AuthRes res;
        res.token = *token;
        res.user.id = user->Id;
        res.user.name = user->Name;
        res.user.email = user->Email;
        res.user.menus = std::move(*menus);
        return res;
    }

    dto::UserData ValidateToken(const base::Ctx& ctx, const std::string& token) override {
        // An empty token is never looked up.
        if (token.empty()) {
            return {};
        }
        std::string digest = util::GetHash(token);
        std::string key = std::string(domain::kUserIdentityPrefix) + digest;
        std::shared_ptr<const domain::User> user;
        // A hit skips both tables. On a miss the digest leads to the token row, its TokenableId
        // leads to the user, and the user is cached for another 900 seconds. A failure on the way
        // is logged and gives an empty UserData, not an error.
        if (auto hit = domain::GetAs<domain::User, util::json::FromJson<domain::User>>(
                *r_->CacheGeneralRepository, key)) {
            user = std::move(*hit);
        } else {
            auto row = r_->AccessTokenRepository->FindByToken(ctx, digest);
            if (!row) {
                hai::Error(ctx, "[ID:201221-1-507023]", row.error().message);
                return {};
            }
            if (row->Token.empty()) {
                hai::Error(ctx, "[ID:M36DZ6OOZX]", "access token not-found");
                return {};
            }
            auto u = r_->UserRepository->FindById(ctx, row->TokenableId);
            if (!u) {
                hai::Error(ctx, "[ID:201221-2-507023]", u.error().message);
                return {};
            }
            if (u->Id.empty()) {
                hai::Error(ctx, "[ID:XLFKWB2S1I]", "tokenableId not found");
                return {};
            }
            if (auto st =
                    r_->CacheGeneralRepository->Set(key, util::json::ToJson(*u), kIdentityTtl);
                !st) {
                hai::Error(ctx, "[ID:201221-3-507023]", st.error().message);
                return {};
            }
            user = std::make_shared<const domain::User>(std::move(*u));
        }
        // The menus are not part of the cached user, so a change to the role's entry counts even
        // while the identity stays cached.
        auto menus = Menus(user->Role);
        if (!menus) {
            hai::Error(ctx,
                       menus.error().Is(domain::Error::Kind::kEntryNotFound)
                           ? "[ID:201322-1-240023]"
                           : "[ID:201322-1-320023]",
                       menus.error().message);
            return {};
        }
        // Points at the json member inside the menu set but shares ownership of the whole set, so
        // the text lives as long as this pointer does. It is made before menus is moved from
        // below.
        std::shared_ptr<const std::string> json(*menus, &(*menus)->json);
        return {user->Id,          user->Name, user->Email,    user->Role,
                std::move(*menus), digest,     std::move(json)};
    }

    Status RevokeToken(const base::Ctx& ctx, const std::string& token) override {
        // The cached identity has to go along with the row, because ValidateToken accepts a cached
        // one without asking the table.
        std::string digest = util::GetHash(token);
        (void)r_->CacheGeneralRepository->Delete(std::string(domain::kUserIdentityPrefix) + digest);
        if (auto st = r_->AccessTokenRepository->DeleteByToken(ctx, digest); !st) {
            return LogFail(ctx, "[ID:201117-1-052123]", st);
        }
        return domain::Ok();
    }

    Status AuthorizationCheck(const base::Ctx& ctx,
                              const std::string& role,
                              const std::string& code) override {
        auto menus = Menus(role);
        // A role without a menu entry is reported as its own failure. Other cache errors fall
        // through to the denial below, so access needs a code found in the set.
        if (!menus && menus.error().Is(domain::Error::Kind::kEntryNotFound)) {
            return LogFail(ctx, "[ID:201321-1-010023]", menus);
        }
        if (menus && (*menus)->count(code) == 1) {
            return domain::Ok();
        }
        return domain::ErrMenuDenied();
    }

private:
    // The role's code set as the cache holds it, decoded once per change.
    Result<std::shared_ptr<const domain::MenuSet>> Menus(const std::string& role) {
        return domain::GetAs<domain::MenuSet, DecodeMenuSet>(*r_->CacheGeneralRepository,
                                                             domain::kMenuCachePrefix + role);
    }

    // Borrowed, not owned: the repository container must outlive the service.
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::AuthService> NewAuth(container::Repository* r) {
    return std::make_unique<authService>(r);
}

}  // namespace service
