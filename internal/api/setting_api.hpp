#pragma once

#include "internal/config/config.hpp"
#include "internal/http/web.hpp"
#include "internal/middleware/auth_middleware.hpp"

namespace container {
struct Service;
}  // namespace container

namespace api {

// GET /api/v1/settings, GET /api/v1/settings/codes, PATCH /api/v1/settings.
void NewSetting(web::App& app,
                container::Service* s,
                const config::Config* c,
                const middleware::Guards& g);

}  // namespace api
