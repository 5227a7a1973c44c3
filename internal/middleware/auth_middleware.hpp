#pragma once

#include <functional>
#include <string>

#include "internal/http/web.hpp"

namespace container {
struct Service;
struct Helper;
}  // namespace container

namespace middleware {

// The four request guards, built once at start.
struct Guards {
    web::Guard AuthenticateUser;
    std::function<web::Guard(const std::string& code)> AuthorizationCheck;
    web::Guard AuthenticatePeserta;
    web::Guard AuthenticateBrowser;
};

Guards NewGuards(container::Service* s, container::Helper* h);

// The token of an Authorization header: the second piece of a split at every
// single blank; false when there are fewer than two pieces.
bool ExtractToken(const std::string& header, std::string& token);

}  // namespace middleware
