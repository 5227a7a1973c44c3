#pragma once

#include <span>
#include <string>

#include "domain/error.hpp"
#include "internal/util/validator.hpp"

namespace boost::json {
class value;
}

namespace dto {

// Body of major create and rename; id comes from the path on rename.
struct JurusanReq {
    std::string id;
    std::string kode;
    std::string name;

    static std::span<const util::FieldRule<JurusanReq>> Rules();
};

inline std::span<const util::FieldRule<JurusanReq>> JurusanReq::Rules() {
    using R = JurusanReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member  record field  rules
        {"kode", "Kode", "required", util::Field<&R::kode>},
        {"name", "Name", "required", util::Field<&R::name>},
    };
    return kRules;
}

domain::Status ReadJson(const boost::json::value& v, JurusanReq& out);

}  // namespace dto
