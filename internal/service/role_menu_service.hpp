#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/role_menu.hpp"

namespace container {
struct Repository;
}  // namespace container

namespace service {

std::unique_ptr<domain::RoleMenuService> NewRoleMenu(container::Repository* r);

// The cached set of a role's codes: {"0002A":true,...}.
std::string EncodeMenuSet(const std::vector<std::string>& codes);
// A cached set; a value that is not an object gives an error, a member that
// is not a bool reads as false.
domain::Result<domain::MenuSet> DecodeMenuSet(std::string_view text);

}  // namespace service
