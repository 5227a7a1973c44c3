#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

namespace dto {

// Body of the deletes by id list: {"id": ["...", ...]}.
struct IdListReq {
    std::vector<std::string> id;
};
BOOST_DESCRIBE_STRUCT(IdListReq, (), (id))

}  // namespace dto
