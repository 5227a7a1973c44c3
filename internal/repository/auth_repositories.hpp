/*
 * Declares factories for the token, menu, role menu and peserta repositories; the caller owns the
 * returned object alone, while the pool behind it is shared.
 */
#pragma once

#include <memory>

#include "domain/auth.hpp"
#include "domain/menu.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::AccessTokenRepository> NewAccessToken(std::shared_ptr<component::Pool> p);
std::unique_ptr<domain::MenuRepository> NewMenu(std::shared_ptr<component::Pool> p);
std::unique_ptr<domain::RoleMenuRepository> NewRoleMenu(std::shared_ptr<component::Pool> p);
std::unique_ptr<domain::PesertaRepository> NewPeserta(std::shared_ptr<component::Pool> p);

}  // namespace repository
