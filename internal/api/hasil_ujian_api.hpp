#pragma once

#include "dto/hasil_ujian.hpp"
#include "internal/http/web.hpp"
#include "internal/middleware/auth_middleware.hpp"

namespace container {
struct Service;
}  // namespace container

namespace api {

// The result filter from the query keys: lists split at every "," as given,
// an empty page or perPage counts as absent, one that is no number as 0.
dto::QueryHasilUjian ParseQuery(const web::Request& req);

void NewHasilUjian(web::App& app, container::Service* s, const middleware::Guards& g);
// The participant's own results, beside the other exam-taking routes.
void NewHasilUjianPeserta(web::App& app, container::Service* s, const middleware::Guards& g);

}  // namespace api
