#pragma once

#include "internal/api/route.hpp"

namespace container {
struct Service;
}  // namespace container

namespace api {

// The participant's exam routes under /api/v1/ujian-peserta.
void NewUjian(web::App& app, container::Service* s, const middleware::Guards& g);

}  // namespace api
