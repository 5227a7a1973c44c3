#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>

namespace dto {

// One row of the token list; times as "05 Mar 24 07:30 +0700" in local time.
struct TokenData {
    std::string id;
    std::string token;
    int status = 0;
    std::int64_t total_use = 0;
    std::string expired_at;
    std::string created_at;
};
BOOST_DESCRIBE_STRUCT(TokenData, (), (id, token, status, total_use, expired_at, created_at))

}  // namespace dto
