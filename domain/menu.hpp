#pragma once

#include <string>
#include <vector>

#include "domain/db.hpp"
#include "domain/result.hpp"
#include "internal/util/ctx.hpp"

namespace dto {

struct MenuData {
    std::string code;
    std::string title;
};

// A role and its action codes; also the body of storing them.
struct RoleMenuData {
    std::string code;
    std::vector<std::string> menus;
};

}  // namespace dto

namespace domain {

inline constexpr const char* kMenuDenied = "oops.., kamu tidak diizinkan untuk mengakses menu ini";

struct Menu {
    std::string Code;
    std::string Title;
};

struct RoleMenu {
    std::string RoleCode;
    std::string MenuCode;
};

class MenuRepository {
public:
    virtual ~MenuRepository() = default;
    virtual Result<std::vector<Menu>> Find(const util::Ctx& ctx) = 0;
};

class RoleMenuRepository {
public:
    virtual ~RoleMenuRepository() = default;
    virtual Result<std::vector<RoleMenu>> Find(const util::Ctx& ctx) = 0;
    virtual Result<std::vector<RoleMenu>> FindByRole(const util::Ctx& ctx,
                                                     const std::string& role) = 0;
    virtual Status Delete(const util::Ctx& ctx, const std::string& role) = 0;
    virtual Status Save(const util::Ctx& ctx, const std::vector<RoleMenu>& rows) = 0;
    virtual Status DeleteByRoleTx(const util::Ctx& ctx, Tx& tx, const std::string& role) = 0;
    virtual Status SaveTx(const util::Ctx& ctx, Tx& tx, const std::vector<RoleMenu>& rows) = 0;
    virtual Result<std::vector<RoleMenu>> FindByRoleTx(const util::Ctx& ctx, Tx& tx,
                                                       const std::string& role) = 0;
    virtual Status DeleteAllTx(const util::Ctx& ctx, Tx& tx) = 0;
    virtual Status SaveAllTx(const util::Ctx& ctx, Tx& tx, const std::vector<RoleMenu>& rows) = 0;
};

class MenuService {
public:
    virtual ~MenuService() = default;
    virtual Result<std::vector<dto::MenuData>> Index(const util::Ctx& ctx) = 0;
};

class RoleMenuService {
public:
    virtual ~RoleMenuService() = default;
    virtual Status Init(const util::Ctx& ctx) = 0;
    virtual Result<std::vector<dto::RoleMenuData>> Index(const util::Ctx& ctx) = 0;
    virtual Status Store(const util::Ctx& ctx, const dto::RoleMenuData& req) = 0;
};

// A participant's row as far as the token check reads it.
struct PesertaIdentity {
    std::string Id;
    std::string Nama;
    std::string NoUjian;
    std::string Ava;
};

class PesertaRepository {
public:
    virtual ~PesertaRepository() = default;
    // The row whose api_token equals the digest; the empty record when none.
    virtual Result<PesertaIdentity> FindByApiToken(const util::Ctx& ctx,
                                                   const std::string& digest) = 0;
};

}  // namespace domain
