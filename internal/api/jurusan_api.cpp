/*
 * Binds the jurusan routes and the agama selection list to their services. Handlers run under a
 * fifteen-second limit, and the two that take a body check it against the same field rules before
 * the service is called.
 */
#include "internal/api/jurusan_api.hpp"

#include "container/container.hpp"
#include "domain/agama.hpp"
#include "domain/jurusan.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

using std::chrono::seconds;

void NewJurusan(web::App& app, container::Service* s, const middleware::Guards& g) {
    // The handlers keep this reference after the function returns, so it must name the container's
    // member and not a local copy.
    auto& svc = s->JurusanService;

    Route(app, g, "GET", "/api/v1/jurusans-select", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Select(req.Limit(seconds(15))));
    });

    Route(app, g, "POST", "/api/v1/jurusans", [&svc](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::JurusanReq>(req, res, dto::kJurusanReqRules)) {
            Reply(res, svc->Store(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "DELETE", "/api/v1/jurusans/:id", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Delete(req.Limit(seconds(15)), req.Param("id")));
    });

    Route(app, g, "PUT", "/api/v1/jurusans/:id", [&svc](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::JurusanReq>(req, res, dto::kJurusanReqRules)) {
            // The path decides which record is changed: its id replaces whatever the body held,
            // and must be set before Update reads it.
            in->id = req.Param("id");
            Reply(res, svc->Update(req.Limit(seconds(15)), *in));
        }
    });
}

void NewAgama(web::App& app, container::Service* s, const middleware::Guards& g) {
    // Bound to the container's member for the same lifetime reason as in NewJurusan.
    auto& svc = s->AgamaService;
    Route(app, g, "GET", "/api/v1/agamas-select", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Select(req.Limit(seconds(15))));
    });
}

}  // namespace api
