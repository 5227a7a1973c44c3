/*
 * Declares the factory that gives the role_menus table's repository as its domain interface.
 */
#pragma once

#include <memory>

#include "domain/role_menu.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::RoleMenuRepository> NewRoleMenu(std::shared_ptr<component::Pool> pool);

}  // namespace repository
