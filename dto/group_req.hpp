#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/error.hpp"
#include "internal/util/validator.hpp"

namespace boost::json {
class value;
}

namespace dto {

// Body of group create and rename; id comes from the path.
struct GroupReq {
    std::string id;
    std::string name;
    std::string parent_id;
    std::optional<std::vector<std::string>> children;  // names of sub-groups of a new root

    static std::span<const util::FieldRule<GroupReq>> Rules();
};

inline std::span<const util::FieldRule<GroupReq>> GroupReq::Rules() {
    using R = GroupReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member  record field  rules
        {"name", "Name", "required", util::Field<&R::name>},
    };
    return kRules;
}

// Body of group member add. An empty no_ujian list passes; an absent or null
// one does not.
struct CreateGroupMemberReq {
    std::optional<std::vector<std::string>> no_ujian;
    std::string group_id;

    static std::span<const util::FieldRule<CreateGroupMemberReq>> Rules();
};

inline std::span<const util::FieldRule<CreateGroupMemberReq>> CreateGroupMemberReq::Rules() {
    using R = CreateGroupMemberReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member  record field  rules
        {"no_ujian", "NoUjian", "required", util::Field<&R::no_ujian>},
        {"group_id", "GroupId", "required,uuid4", util::Field<&R::group_id>},
    };
    return kRules;
}

domain::Status ReadJson(const boost::json::value& v, GroupReq& out);
domain::Status ReadJson(const boost::json::value& v, CreateGroupMemberReq& out);

}  // namespace dto
