#pragma once

#include <boost/describe/class.hpp>
#include <string>

#include "internal/base/types.hpp"

namespace dto {

// Body of exam event create and change; id comes from the path.
struct EventUjianReq {
    std::string id;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(EventUjianReq, (), (name))
inline constexpr base::Rule kEventUjianReqRules[] = {{"name", "required"}};

}  // namespace dto
