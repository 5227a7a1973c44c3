#pragma once

#include "container/container.hpp"
#include "internal/http/web.hpp"
#include "internal/middleware/auth_middleware.hpp"

namespace api {

// The staff user routes, in their registration order.
void NewUser(web::App& app, container::Service* s, const middleware::Guards& g);

}  // namespace api
