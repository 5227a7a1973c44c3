#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dto/jurusan.hpp"
#include "dto/user.hpp"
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

// A subject of the full list; the lists are [] when nothing is found.
struct MatpelData {
    std::string id, kode, nama;
    AgamaData agama;
    std::vector<JurusanData> jurusans;
    std::vector<UserShort> correctors;
};
BOOST_DESCRIBE_STRUCT(MatpelData, (), (id, kode, nama, agama, jurusans, correctors))

struct MatpelShort {
    std::string id, kode, name;
};
BOOST_DESCRIBE_STRUCT(MatpelShort, (), (id, kode, name))

}  // namespace dto
