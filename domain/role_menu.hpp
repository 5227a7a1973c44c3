#pragma once

#include <boost/describe/class.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/menu.hpp"

namespace domain {

inline constexpr const char* kMenuDenied = "oops.., kamu tidak diizinkan untuk mengakses menu ini";
// The general cache's key of a role's code set, {"0002A":true,...}.
inline constexpr const char* kMenuCachePrefix = "x-menu-";

// A role's codes, each true, and the same set as JSON: every reply that shows
// the signed-in user carries it, so it is written once when the set is read.
struct MenuSet : std::map<std::string, bool> {
    std::string json;  // "" until the set is read; then never changed
};

struct RoleMenu {
    std::string RoleCode, MenuCode;
};
BOOST_DESCRIBE_STRUCT(RoleMenu, (), (RoleCode, MenuCode))

class RoleMenuRepository {
public:
    virtual ~RoleMenuRepository() = default;
    // Ordered by role.
    virtual Result<std::vector<RoleMenu>> Find(Exec db) = 0;
    virtual Result<std::vector<RoleMenu>> FindByRole(Exec db, const std::string& role) = 0;
    virtual Status DeleteByRole(Exec db, const std::string& role) = 0;
    virtual Status DeleteAll(Exec db) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status Save(Exec db, const std::vector<RoleMenu>& rows) = 0;
};

class RoleMenuService {
public:
    virtual ~RoleMenuService() = default;
    virtual Status Init(const base::Ctx& ctx) = 0;
    virtual Result<std::vector<dto::RoleMenuData>> Index(const base::Ctx& ctx) = 0;
    virtual Status Store(const base::Ctx& ctx, const dto::RoleMenuData& req) = 0;
};

}  // namespace domain
