#pragma once

#include <span>
#include <string>

#include "domain/result.hpp"
#include "internal/util/validator.hpp"

namespace boost::json {
class value;
}

namespace dto {

// Body of staff user create and update; id comes from the path or from the
// signed-in user, never from JSON.
struct UserReq {
    std::string id;
    std::string name;
    std::string email;
    std::string password;  // may be empty or absent
    std::string role;

    static std::span<const util::FieldRule<UserReq>> Rules();
};

inline std::span<const util::FieldRule<UserReq>> UserReq::Rules() {
    using R = UserReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member  record field  rules
        {"name", "Name", "required", util::Field<&R::name>},
        {"email", "Email", "required,email", util::Field<&R::email>},
        {"password", "Password", "omitempty", util::Field<&R::password>},
        {"role", "Role", "required", util::Field<&R::role>},
    };
    return kRules;
}

domain::Status ReadJson(const boost::json::value& v, UserReq& out);

}  // namespace dto
