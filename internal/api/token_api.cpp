/*
 * Lists tokens and generates a new one through TokenService, each under a 15-second limit. The
 * POST reads no body or query, so Generate gets nothing from the request but its limit.
 */
#include "internal/api/token_api.hpp"

#include "container/container.hpp"
#include "domain/token.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

using std::chrono::seconds;

void NewToken(web::App& app, container::Service* s, const middleware::Guards& g) {
    auto& svc = s->TokenService;

    Route(app, g, "GET", "/api/v1/tokens", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Index(req.Limit(seconds(15))));
    });

    Route(app, g, "POST", "/api/v1/tokens", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Generate(req.Limit(seconds(15))));
    });
}

}  // namespace api
