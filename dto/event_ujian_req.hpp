#pragma once

#include <span>
#include <string>

#include "domain/error.hpp"
#include "internal/util/validator.hpp"

namespace boost::json {
class value;
}

namespace dto {

// Body of exam event create and change; id comes from the path.
struct EventUjianReq {
    std::string id;
    std::string name;

    static std::span<const util::FieldRule<EventUjianReq>> Rules();
};

inline std::span<const util::FieldRule<EventUjianReq>> EventUjianReq::Rules() {
    using R = EventUjianReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member  record field  rules
        {"name", "Name", "required", util::Field<&R::name>},
    };
    return kRules;
}

domain::Status ReadJson(const boost::json::value& v, EventUjianReq& out);

}  // namespace dto
