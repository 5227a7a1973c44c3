#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/error.hpp"
#include "internal/base/ctx.hpp"

namespace domain {
class GroupRepository;
}  // namespace domain

namespace service {

// A group filter asks for its first group together with that group's direct
// sub-groups (not theirs in turn): their ids are appended to group_ids. A
// failed read is logged under loc_id.
domain::Status WidenGroups(const base::Ctx& ctx,
                           domain::GroupRepository& groups,
                           std::vector<std::string>& group_ids,
                           std::string_view loc_id);

}  // namespace service
