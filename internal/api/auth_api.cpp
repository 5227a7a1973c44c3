#include "internal/api/auth_api.hpp"

#include "container/container.hpp"
#include "domain/auth.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

void NewAuth(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;

    // The guard compares the bearer with a cached setting.
    Route(
        app, g, "GET", "/api/v1/token-browser/validate",
        [](web::Request&, web::Response& res) { res.Text(200, "OK"); }, web::BodyClass::kJson,
        web::Work::kMemory);

    Route(app, g, "POST", "/api/v1/token/generate", [s](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::AuthReq>(req, res)) {
            Reply(res, s->AuthService->Authenticate(req.Limit(seconds(30)), *in), Answer::kLogin);
        }
    });

    // The guard finds the token in the cache; only a cold cache reads the
    // database, which a fiber waits for as any other.
    Route(
        app, g, "GET", "/api/v1/token/validate",
        [](web::Request& req, web::Response& res) { Ok(res, *req.ctx.user); },
        web::BodyClass::kJson, web::Work::kMemory);

    Route(app, g, "GET", "/api/v1/token/revoke", [s](web::Request& req, web::Response& res) {
        std::string token;
        middleware::ExtractToken(req.Header("Authorization"), token);
        Reply(res, s->AuthService->RevokeToken(req.ctx, token));
    });
}

}  // namespace api
