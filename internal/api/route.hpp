#pragma once

#include <string_view>

#include "internal/http/web.hpp"
#include "internal/middleware/auth_middleware.hpp"

namespace api {

// Registers a route with the guard the action-code table gives it, so no route
// can be served with another guard. A route missing from the table is a
// programmer error and stops start-up.
void Route(web::App& app,
           const middleware::Guards& g,
           std::string_view method,
           std::string_view path,
           web::Handler h,
           web::BodyClass cls = web::BodyClass::kJson,
           web::Work work = web::Work::kDatabase);

}  // namespace api
