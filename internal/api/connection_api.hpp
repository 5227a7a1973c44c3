#pragma once

#include <memory>

#include "internal/http/web.hpp"
#include "internal/middleware/auth_middleware.hpp"

namespace config {
struct Config;
}  // namespace config

namespace container {
struct Repository;
struct Helper;
struct Service;
}  // namespace container

namespace api {

// The supervision websocket (only while it is switched on) and the two focus
// report routes (always).
void NewConnection(web::App& app,
                   container::Repository* r,
                   container::Helper* h,
                   container::Service* s,
                   const config::Config* cfg,
                   const middleware::Guards& g);

}  // namespace api
