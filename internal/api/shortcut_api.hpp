#pragma once

#include "container/container.hpp"
#include "internal/http/web.hpp"
#include "internal/middleware/auth_middleware.hpp"

namespace api {

// GET, POST /api/v1/shortcuts and DELETE /api/v1/shortcuts/:id.
void NewShortcut(web::App& app, container::Service* s, const middleware::Guards& g);

}  // namespace api
