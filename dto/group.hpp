#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "dto/auth.hpp"
#include "dto/pagination.hpp"

namespace dto {

struct GroupData {
    std::string id, name;
};
BOOST_DESCRIBE_STRUCT(GroupData, (), (id, name))

// A root group with its direct sub-groups.
struct GroupDataView1 {
    std::string id, name;
    std::vector<GroupData> child;
};
BOOST_DESCRIBE_STRUCT(GroupDataView1, (), (id, name, child))

struct GroupMemberData {
    std::string id;  // the membership's
    std::string group_id;
    PesertaData peserta;
};
BOOST_DESCRIBE_STRUCT(GroupMemberData, (), (id, group_id, peserta))

// The member page query, from the query string.
struct QueryGroupMember {
    PaginationReq page;
    std::string GroupId;
};

}  // namespace dto
