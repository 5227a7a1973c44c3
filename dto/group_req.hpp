#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/types.hpp"

namespace dto {

// Body of group create and rename; id comes from the path.
struct GroupReq {
    std::string id;
    std::string name;
    std::string parent_id;
    std::optional<std::vector<std::string>> children;  // names of sub-groups of a new root
};
BOOST_DESCRIBE_STRUCT(GroupReq, (), (name, parent_id, children))
inline constexpr base::Rule kGroupReqRules[] = {{"name", "required"}};

// Body of group member add. An empty no_ujian list passes; an absent or null
// one does not, hence the optional.
struct CreateGroupMemberReq {
    std::optional<std::vector<std::string>> no_ujian;
    std::string group_id;
};
BOOST_DESCRIBE_STRUCT(CreateGroupMemberReq, (), (no_ujian, group_id))
inline constexpr base::Rule kCreateGroupMemberReqRules[] = {
    {"no_ujian", "required"},
    {"group_id", "required,uuid4"},
};

}  // namespace dto
