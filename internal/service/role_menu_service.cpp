#include "internal/service/role_menu_service.hpp"

#include <chrono>
#include <map>
#include <set>

#include "container/container.hpp"
#include "domain/cache.hpp"
#include "domain/role.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/json.hpp"
#include "internal/util/record.hpp"

namespace service {

namespace {

using domain::Result;
using domain::Status;
using hai::LogFail;

constexpr auto kMenuTtl = std::chrono::hours(24 * 360);

class roleMenuService final : public domain::RoleMenuService {
public:
    explicit roleMenuService(container::Repository* r) : r_(r) {}

    Status Init(const base::Ctx& ctx) override {
        for (std::string_view each : {domain::kRoleEval, domain::kRoleEvil, domain::kRoleOpra}) {
            const std::string role(each);
            auto rows = r_->RoleMenuRepository->FindByRole(ctx, role);
            if (!rows) {
                return LogFail(ctx, "[ID:201321-1-400023]", rows);
            }
            if (auto st = Cache(*rows, role); !st) {
                return LogFail(ctx, "[ID:201321-1-420023]", st);
            }
        }
        return domain::Ok();
    }

    Result<std::vector<dto::RoleMenuData>> Index(const base::Ctx& ctx) override {
        auto rows = r_->RoleMenuRepository->Find(ctx);
        if (!rows) {
            return rows.error();
        }
        std::vector<dto::RoleMenuData> out;
        std::map<std::string, std::size_t> at;
        for (auto& row : *rows) {
            auto [it, added] = at.try_emplace(row.RoleCode, out.size());
            if (added) {
                out.push_back({row.RoleCode, {}});
            }
            out[it->second].menus.push_back(row.MenuCode);
        }
        return out;
    }

    // One transaction: a failure leaves the old rows and the cached set.
    Status Store(const base::Ctx& ctx, const dto::RoleMenuData& req) override {
        std::vector<domain::RoleMenu> rows;
        for (const auto& code : req.menus) {
            rows.push_back({req.code, code});
        }
        auto tx = r_->DbRepository->Begin(ctx);
        if (!tx) {
            return LogFail(ctx, "[ID:201321-1-390023]", tx);
        }
        struct Released {
            const base::Ctx& c;
            ~Released() { hai::Info(c, "TRX RELEASED"); }
        } released{ctx};
        if (auto st = r_->RoleMenuRepository->DeleteByRole(**tx, req.code); !st) {
            return LogFail(ctx, "[ID:201321-1-390023]", st);
        }
        if (auto st = r_->RoleMenuRepository->Save(**tx, rows); !st) {
            return LogFail(ctx, "[ID:201321-1-380023]", st);
        }
        auto stored = r_->RoleMenuRepository->FindByRole(**tx, req.code);
        if (!stored) {
            return LogFail(ctx, "[ID:201321-1-400023]", stored);
        }
        if (auto st = (*tx)->Commit(); !st) {
            return st;
        }
        if (auto st = Cache(*stored, req.code); !st) {
            return LogFail(ctx, "[ID:201321-1-420023]", st);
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
            domain::kMenuCachePrefix + role, EncodeMenuSet(codes),
            std::chrono::duration_cast<std::chrono::seconds>(kMenuTtl));
    }

    container::Repository* r_;
};

}  // namespace

std::string EncodeMenuSet(const std::vector<std::string>& codes) {
    std::set<std::string> sorted(codes.begin(), codes.end());
    domain::MenuSet set;
    for (const auto& c : sorted) {
        set[c] = true;
    }
    return util::json::ToJson(set);
}

Result<domain::MenuSet> DecodeMenuSet(std::string_view text) {
    auto v = util::json::Parse(text);
    if (!v) {
        return v.error();
    }
    if (!v->is_object()) {
        return domain::ErrRoleMenuJson();
    }
    domain::MenuSet out;
    for (const auto& kv : v->get_object()) {
        out[std::string(kv.key())] = kv.value().is_bool() && kv.value().get_bool();
    }
    out.json = util::json::ToJson(static_cast<const std::map<std::string, bool>&>(out));
    return out;
}

std::unique_ptr<domain::RoleMenuService> NewRoleMenu(container::Repository* r) {
    return std::make_unique<roleMenuService>(r);
}

}  // namespace service
