/*
 * Registers the routes that list, create, change and delete groups. Each handler makes one service
 * call limited to 15 seconds and gives the result to Reply; create and update call the service
 * only when the body decodes under their common rule table.
 */
#include "internal/api/group_api.hpp"

#include "container/container.hpp"
#include "domain/group.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

using std::chrono::seconds;

void NewGroup(web::App& app, container::Service* s, const middleware::Guards& g) {
    // The handlers share this reference to the container's member, so the container must stay
    // alive while requests are served.
    auto& svc = s->GroupService;

    Route(app, g, "GET", "/api/v1/groups-select", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Select(req.Limit(seconds(15))));
    });

    Route(app, g, "GET", "/api/v1/groups", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Index(req.Limit(seconds(15))));
    });

    Route(app, g, "POST", "/api/v1/groups", [&svc](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::GroupReq>(req, res, dto::kGroupReqRules)) {
            Reply(res, svc->Store(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "DELETE", "/api/v1/groups/:id", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Delete(req.Limit(seconds(15)), req.Param("id")));
    });

    Route(app, g, "PUT", "/api/v1/groups/:id", [&svc](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::GroupReq>(req, res, dto::kGroupReqRules)) {
            // Replaces any id from decoding, so that the path alone names the group to change.
            in->id = req.Param("id");
            Reply(res, svc->Update(req.Limit(seconds(15)), *in));
        }
    });
}

}  // namespace api
