#pragma once

#include <boost/describe/class.hpp>
#include <string>

#include "internal/util/validator.hpp"

namespace dto {

// Body of exam event create and change; id comes from the path.
struct EventUjianReq {
    std::string id;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(EventUjianReq, (), (name))
inline constexpr util::Rule kEventUjianReqRules[] = {{"name", "required"}};

}  // namespace dto
