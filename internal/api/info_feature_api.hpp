#pragma once

#include "container/container.hpp"
#include "internal/http/web.hpp"

namespace api {

// GET /api/v1/info-features: feature code -> address of its file; no guard.
void RegisterInfoFeatures(web::App& app, container::Service* s);

}  // namespace api
