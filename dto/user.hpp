#pragma once

#include <boost/describe/class.hpp>
#include <string>

#include "internal/base/types.hpp"

namespace dto {

// Body of staff user create and update. The account's id comes from the path
// or from the signed-in user, never from the body.
struct UserReq {
    std::string id;
    std::string name, email;
    std::string password;  // an empty password keeps the old one
    std::string role;
};
BOOST_DESCRIBE_STRUCT(UserReq, (), (name, email, password, role))
inline constexpr base::Rule kUserReqRules[] = {
    {"name", "required"}, {"email", "required,email"}, {"role", "required"}};
// A new account needs a password: an empty one would sign in with "".
inline constexpr base::Rule kUserCreateRules[] = {{"name", "required"},
                                                  {"email", "required,email"},
                                                  {"password", "required"},
                                                  {"role", "required"}};

struct UserShort {
    std::string id, name, email;
};
BOOST_DESCRIBE_STRUCT(UserShort, (), (id, name, email))

struct UserDataView1 {
    std::string id, name, email, role;
    std::string created_at;  // always empty: the stored time is not shown
};
BOOST_DESCRIBE_STRUCT(UserDataView1, (), (id, name, email, role, created_at))

}  // namespace dto
