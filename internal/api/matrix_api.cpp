/*
 * Registers one GET route that answers with MatrixService's index under a fifteen-second limit.
 */
#include "internal/api/matrix_api.hpp"

#include "container/container.hpp"
#include "domain/matrix.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

// The server's clock, host name and version.
void NewMatrix(web::App& app, container::Service* s, const middleware::Guards& g) {
    // The body class is spelled out only because the work class is the argument after it.
    Route(
        app, g, "GET", "/api/v1/matrix",
        [s](web::Request& req, web::Response& res) {
            Reply(res, s->MatrixService->Index(req.Limit(std::chrono::seconds(15))));
        },
        web::BodyClass::kJson, web::Work::kMemory);
}

}  // namespace api
