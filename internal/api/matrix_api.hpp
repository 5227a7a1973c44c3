#pragma once

#include "container/container.hpp"
#include "internal/http/web.hpp"

namespace api {

// GET /api/v1/matrix: the server's clock, host name and version; no guard.
void RegisterMatrix(web::App& app, container::Service* s);

}  // namespace api
