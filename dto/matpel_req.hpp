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

// Body of school subject create and edit; id comes from the path.
struct MatpelReq {
    std::string id;
    std::string kode;
    std::string name;
    std::string agama_id;
    std::optional<std::vector<std::string>> jurusans;    // major ids; absent stays nullopt
    std::optional<std::vector<std::string>> correctors;  // staff user ids

    static std::span<const util::FieldRule<MatpelReq>> Rules();
};

inline std::span<const util::FieldRule<MatpelReq>> MatpelReq::Rules() {
    using R = MatpelReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member  record field  rules
        {"kode", "Kode", "required", util::Field<&R::kode>},
        {"name", "Name", "required", util::Field<&R::name>},
    };
    return kRules;
}

domain::Status ReadJson(const boost::json::value& v, MatpelReq& out);

}  // namespace dto
