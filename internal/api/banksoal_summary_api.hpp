/*
 * Declares the registration of the summary routes; the container needs only a forward declaration
 * because it is passed by pointer.
 */
#pragma once

#include "internal/http/web.hpp"
#include "internal/middleware/auth_middleware.hpp"

namespace container {
struct Service;
}  // namespace container

namespace api {

void NewBanksoalSummary(web::App& app, container::Service* s, const middleware::Guards& g);
void NewSoalSummary(web::App& app, container::Service* s, const middleware::Guards& g);

}  // namespace api
