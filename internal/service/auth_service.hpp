#pragma once

#include <memory>

#include "domain/auth.hpp"
#include "domain/menu.hpp"

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

std::unique_ptr<domain::AuthService> NewAuth(container::Repository* r);
std::unique_ptr<domain::AuthPesertaService> NewAuthPeserta(container::Repository* r,
                                                           container::Helper* h);
std::unique_ptr<domain::MenuService> NewMenu(container::Repository* r);
std::unique_ptr<domain::RoleMenuService> NewRoleMenu(container::Repository* r);

// The cached set of a role's codes: {"0002A":true,...}.
std::string EncodeMenuSet(const std::vector<std::string>& codes);

}  // namespace service
