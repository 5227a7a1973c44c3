#pragma once

#include <boost/describe/class.hpp>
#include <string>

#include "internal/base/types.hpp"

namespace dto {

// Body of major create and rename; id comes from the path on rename.
struct JurusanReq {
    std::string id;
    std::string kode;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(JurusanReq, (), (kode, name))
inline constexpr base::Rule kJurusanReqRules[] = {
    {"kode", "required"},
    {"name", "required"},
};

}  // namespace dto
