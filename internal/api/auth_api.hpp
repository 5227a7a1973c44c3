/*
 * Declares the functions that each add a group of routes to the app, taking handlers' services
 * from the container and access checks from the guards.
 */
#pragma once

#include "container/container.hpp"
#include "internal/api/reply.hpp"
#include "internal/http/web.hpp"
#include "internal/middleware/auth_middleware.hpp"

namespace api {

void NewAuth(web::App& app, container::Service* s, const middleware::Guards& g);
void NewMenu(web::App& app, container::Service* s, const middleware::Guards& g);
void NewRoleMenu(web::App& app, container::Service* s, const middleware::Guards& g);

bj::value UserDataJson(const dto::UserData& u);

}  // namespace api
