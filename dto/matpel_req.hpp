#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/types.hpp"

namespace dto {

// Body of school subject create and edit; id comes from the path.
struct MatpelReq {
    std::string id;
    std::string kode;
    std::string name;
    std::string agama_id;
    std::optional<std::vector<std::string>> jurusans;    // major ids; absent stays nullopt
    std::optional<std::vector<std::string>> correctors;  // staff user ids
};
BOOST_DESCRIBE_STRUCT(MatpelReq, (), (kode, name, agama_id, jurusans, correctors))
inline constexpr base::Rule kMatpelReqRules[] = {
    {"kode", "required"},
    {"name", "required"},
};

}  // namespace dto
