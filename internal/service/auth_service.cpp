#include "internal/service/auth_service.hpp"

#include <chrono>
#include <map>
#include <set>

#include "container/container.hpp"
#include "internal/util/bcrypt.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/json.hpp"
#include "internal/util/random.hpp"

namespace service {

namespace {

using domain::Fail;
using domain::Result;
using domain::Status;

constexpr auto kIdentityTtl = std::chrono::minutes(15);
constexpr auto kMenuTtl = std::chrono::hours(24 * 360);
// The cost account passwords are hashed with.
constexpr int kBcryptCost = 12;

// Decodes a cached role set; a value that is not an object gives no codes.
Result<std::map<std::string, bool>> DecodeMenus(const std::string& text) {
    auto v = util::json::Parse(text);
    if (!v) {
        return Fail(v.error());
    }
    std::map<std::string, bool> out;
    if (!v->is_object()) {
        return Fail(domain::Internal("json: cannot unmarshal into map[string]bool"));
    }
    for (const auto& kv : v->get_object()) {
        out[std::string(kv.key())] = kv.value().is_bool() ? kv.value().get_bool() : false;
    }
    return out;
}

class authService final : public domain::AuthService {
public:
    explicit authService(container::Repository* r) : r_(r) {}

    Result<dto::AuthRes> Authenticate(const util::Ctx& ctx, const dto::AuthReq& req) override {
        auto user = r_->UserRepository->FindByEmail(ctx, req.email);
        if (!user) {
            hai::Error(ctx, "[ID:201221-1-497023]", user.error().message);
            return Fail(user.error());
        }
        if (user->Id.empty()) {
            hai::Error(ctx, "[ID:201221-2-497023]", "");
            // Checked as a wrong password would be, so the reply time does not
            // tell which e-mails have an account.
            (void)util::bcrypt::Verify(req.password, util::bcrypt::DummyHash(kBcryptCost));
            return Fail(domain::ErrUserNotFound());
        }
        if (!util::bcrypt::Verify(req.password, user->Password)) {
            return Fail(domain::ErrUserNotFound());
        }
        // A failing random source fails the login: no weak token is made.
        auto token = util::GenerateRandomString(64);
        if (!token) {
            hai::Error(ctx, "[ID:201221-3-497023]", token.error().message);
            return Fail(token.error());
        }
        std::string digest = util::GetHash(*token);
        domain::AccessToken row;
        row.TokenableId = user->Id;
        row.Token = digest;
        if (auto st = r_->AccessTokenRepository->Save(ctx, row); !st) {
            hai::Error(ctx, "[ID:201221-3-497023]", st.error().message);
            return Fail(st.error());
        }
        if (auto st = r_->CacheGeneralRepository->Set("x-user:" + digest, domain::UserToJson(*user),
                                                      std::chrono::duration_cast<std::chrono::seconds>(kIdentityTtl));
            !st) {
            hai::Error(ctx, "[ID:201221-4-497023]", st.error().message);
            return Fail(st.error());
        }
        auto cached = r_->CacheGeneralRepository->Get("x-menu-" + user->Role);
        if (!cached) {
            hai::Error(ctx, "[ID:201322-1-290023]", cached.error().message);
            return Fail(cached.error());
        }
        auto menus = DecodeMenus(*cached);
        if (!menus) {
            hai::Error(ctx, "[ID:201322-2-290023]", menus.error().message);
            return Fail(menus.error());
        }
        dto::AuthRes res;
        res.token = *token;
        res.user.id = user->Id;
        res.user.name = user->Name;
        res.user.email = user->Email;
        res.user.menus = std::move(*menus);
        return res;
    }

    dto::UserData ValidateToken(const util::Ctx& ctx, const std::string& token) override {
        // An empty token is never looked up.
        if (token.empty()) {
            return {};
        }
        std::string digest = util::GetHash(token);
        domain::User user;
        auto hit = r_->CacheGeneralRepository->Get("x-user:" + digest);
        bool decoded = false;
        if (hit) {
            auto u = domain::UserFromJson(*hit);
            if (u) {
                user = std::move(*u);
                decoded = true;
            }
        }
        if (!decoded) {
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
            user = std::move(*u);
            if (auto st = r_->CacheGeneralRepository->Set(
                    "x-user:" + digest, domain::UserToJson(user),
                    std::chrono::duration_cast<std::chrono::seconds>(kIdentityTtl));
                !st) {
                hai::Error(ctx, "[ID:201221-3-507023]", st.error().message);
                return {};
            }
        }
        auto cached = r_->CacheGeneralRepository->Get("x-menu-" + user.Role);
        if (!cached) {
            hai::Error(ctx, "[ID:201322-1-240023]", cached.error().message);
            return {};
        }
        auto menus = DecodeMenus(*cached);
        if (!menus) {
            hai::Error(ctx, "[ID:201322-1-320023]", menus.error().message);
            return {};
        }
        dto::UserData d;
        d.id = user.Id;
        d.name = user.Name;
        d.email = user.Email;
        d.role = user.Role;
        d.menus = std::move(*menus);
        return d;
    }

    Status RevokeToken(const util::Ctx& ctx, const std::string& token) override {
        std::string digest = util::GetHash(token);
        if (r_->CacheGeneralRepository->Get("x-user:" + digest)) {
            (void)r_->CacheGeneralRepository->Delete("x-user:" + digest);
        }
        if (auto st = r_->AccessTokenRepository->DeleteByToken(ctx, digest); !st) {
            hai::Error(ctx, "[ID:201117-1-052123]", st.error().message);
            return st;
        }
        return domain::Ok();
    }

    Status AuthorizationCheck(const util::Ctx& ctx, const std::string& role,
                              const std::string& code) override {
        auto cached = r_->CacheGeneralRepository->Get("x-menu-" + role);
        if (!cached) {
            hai::Error(ctx, "[ID:201321-1-010023]", cached.error().message);
            return Fail(cached.error());
        }
        auto menus = DecodeMenus(*cached);
        if (menus && menus->count(code) == 1) {
            return domain::Ok();
        }
        return Fail(domain::Internal(domain::kMenuDenied));
    }

private:
    container::Repository* r_;
};

class authPesertaService final : public domain::AuthPesertaService {
public:
    authPesertaService(container::Repository* r, container::Helper* h) : r_(r), h_(h) {}

    dto::PesertaData ValidateToken(const util::Ctx& ctx, const std::string& token) override {
        if (token.empty()) {
            return {};
        }
        std::string digest = util::GetHash(token);
        std::string key = "x-peserta:" + digest;
        // The cached value is the participant's row as JSON (field names as keys).
        auto hit = r_->CacheGeneralRepository->Get(key);
        if (hit) {
            auto v = util::json::Parse(*hit);
            if (v && v->is_object()) {
                util::json::Reader rd(*v);
                domain::PesertaIdentity p;
                if (rd.Get("Id", p.Id) && rd.Get("Nama", p.Nama) && rd.Get("NoUjian", p.NoUjian) &&
                    rd.Get("Ava", p.Ava)) {
                    return Answer(p);
                }
            }
        }
        auto row = r_->PesertaRepository->FindByApiToken(ctx, digest);
        if (!row) {
            hai::Error(ctx, "[ID:201221-2-517023]", row.error().message);
            return {};
        }
        if (row->Id.empty()) {
            return {};
        }
        boost::json::object o;
        o["Id"] = row->Id;
        o["NoUjian"] = row->NoUjian;
        o["Nama"] = row->Nama;
        o["Ava"] = row->Ava;
        if (auto st = r_->CacheGeneralRepository->Set(key, util::json::Write(o),
                                                      std::chrono::seconds(900));
            !st) {
            hai::Error(ctx, "[ID:201221-3-517023]", st.error().message);
            return {};
        }
        return Answer(*row);
    }

private:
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

class menuService final : public domain::MenuService {
public:
    explicit menuService(container::Repository* r) : r_(r) {}

    Result<std::vector<dto::MenuData>> Index(const util::Ctx& ctx) override {
        auto rows = r_->MenuRepository->Find(ctx);
        if (!rows) {
            return Fail(rows.error());
        }
        std::vector<dto::MenuData> out;
        for (auto& m : *rows) {
            out.push_back({m.Code, m.Title});
        }
        return out;
    }

private:
    container::Repository* r_;
};

class roleMenuService final : public domain::RoleMenuService {
public:
    explicit roleMenuService(container::Repository* r) : r_(r) {}

    Status Init(const util::Ctx& ctx) override {
        for (const char* role : {"EVAL", "EVIL", "OPRA"}) {
            auto rows = r_->RoleMenuRepository->FindByRole(ctx, role);
            if (!rows) {
                hai::Error(ctx, "[ID:201321-1-400023]", rows.error().message);
                return Fail(rows.error());
            }
            if (auto st = Cache(*rows, role); !st) {
                hai::Error(ctx, "[ID:201321-1-420023]", st.error().message);
                return st;
            }
        }
        return domain::Ok();
    }

    Result<std::vector<dto::RoleMenuData>> Index(const util::Ctx& ctx) override {
        auto rows = r_->RoleMenuRepository->Find(ctx);
        if (!rows) {
            return Fail(rows.error());
        }
        std::vector<dto::RoleMenuData> out;
        std::map<std::string, std::size_t> at;
        for (auto& row : *rows) {
            auto it = at.find(row.RoleCode);
            if (it == at.end()) {
                at[row.RoleCode] = out.size();
                out.push_back({row.RoleCode, {}});
                it = at.find(row.RoleCode);
            }
            out[it->second].menus.push_back(row.MenuCode);
        }
        return out;
    }

    // One transaction: a failure leaves the old rows and the cached set.
    Status Store(const util::Ctx& ctx, const dto::RoleMenuData& req) override {
        std::vector<domain::RoleMenu> rows;
        for (const auto& code : req.menus) {
            rows.push_back({req.code, code});
        }
        auto tx = r_->DbRepository->Begin(ctx);
        if (!tx) {
            hai::Error(ctx, "[ID:201321-1-390023]", tx.error().message);
            return Fail(tx.error());
        }
        struct Released {
            const util::Ctx& c;
            ~Released() { hai::Info(c, "TRX RELEASED"); }
        } released{ctx};
        if (auto st = r_->RoleMenuRepository->DeleteByRoleTx(ctx, **tx, req.code); !st) {
            hai::Error(ctx, "[ID:201321-1-390023]", st.error().message);
            return st;
        }
        if (!rows.empty()) {
            if (auto st = r_->RoleMenuRepository->SaveTx(ctx, **tx, rows); !st) {
                hai::Error(ctx, "[ID:201321-1-380023]", st.error().message);
                return st;
            }
        }
        auto stored = r_->RoleMenuRepository->FindByRoleTx(ctx, **tx, req.code);
        if (!stored) {
            hai::Error(ctx, "[ID:201321-1-400023]", stored.error().message);
            return Fail(stored.error());
        }
        if (auto st = (*tx)->Commit(); !st) {
            return st;
        }
        if (auto st = Cache(*stored, req.code); !st) {
            hai::Error(ctx, "[ID:201321-1-420023]", st.error().message);
            return st;
        }
        return domain::Ok();
    }

private:
    Status Cache(const std::vector<domain::RoleMenu>& rows, const std::string& role) {
        std::vector<std::string> codes;
        for (const auto& r : rows) {
            codes.push_back(r.MenuCode);
        }
        return r_->CacheGeneralRepository->Set(
            "x-menu-" + role, EncodeMenuSet(codes),
            std::chrono::duration_cast<std::chrono::seconds>(kMenuTtl));
    }

    container::Repository* r_;
};

}  // namespace

std::string EncodeMenuSet(const std::vector<std::string>& codes) {
    std::set<std::string> sorted(codes.begin(), codes.end());
    boost::json::object o;
    for (const auto& c : sorted) {
        o[c] = true;
    }
    return util::json::Write(o);
}

std::unique_ptr<domain::AuthService> NewAuth(container::Repository* r) {
    return std::make_unique<authService>(r);
}
std::unique_ptr<domain::AuthPesertaService> NewAuthPeserta(container::Repository* r,
                                                           container::Helper* h) {
    return std::make_unique<authPesertaService>(r, h);
}
std::unique_ptr<domain::MenuService> NewMenu(container::Repository* r) {
    return std::make_unique<menuService>(r);
}
std::unique_ptr<domain::RoleMenuService> NewRoleMenu(container::Repository* r) {
    return std::make_unique<roleMenuService>(r);
}

}  // namespace service
