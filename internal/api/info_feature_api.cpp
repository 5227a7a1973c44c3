/*
 * Registers one GET route that answers with InfoFeatureService's index under a ten-second limit;
 * the handler keeps the pointer s, so the container must outlive the routes.
 */
#include "internal/api/info_feature_api.hpp"

#include "container/container.hpp"
#include "domain/info_feature.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

// Feature code -> address of its information file.
void NewInfoFeature(web::App& app, container::Service* s, const middleware::Guards& g) {
    Route(app, g, "GET", "/api/v1/info-features", [s](web::Request& req, web::Response& res) {
        Reply(res, s->InfoFeatureService->Index(req.Limit(std::chrono::seconds(10))));
    });
}

}  // namespace api
