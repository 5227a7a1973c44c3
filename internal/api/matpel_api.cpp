/*
 * Binds the matpel routes to MatpelService: lists, create, change, delete by one id or by many,
 * and import from a workbook. Bodies are decoded first, and a failed decode or a missing upload
 * ends the handler before the service is called.
 */
#include "internal/api/matpel_api.hpp"

#include "container/container.hpp"
#include "domain/matpel.hpp"
#include "dto/id_list.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"
#include "internal/util/strings.hpp"

namespace api {

using std::chrono::seconds;

void NewMatpel(web::App& app, container::Service* s, const middleware::Guards& g) {
    // The handlers run after this function has returned, so the reference must be to the
    // container's member.
    auto& svc = s->MatpelService;

    Route(app, g, "GET", "/api/v1/matpels-select", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Select(req.Limit(seconds(15))));
    });

    Route(app, g, "GET", "/api/v1/matpels", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Index(req.Limit(seconds(15))));
    });

    Route(app, g, "POST", "/api/v1/matpels", [&svc](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::MatpelReq>(req, res, dto::kMatpelReqRules)) {
            Reply(res, svc->Store(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "PUT", "/api/v1/matpels/:id", [&svc](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::MatpelReq>(req, res, dto::kMatpelReqRules)) {
            // Written after decoding so that the id in the path overrides one in the body.
            in->id = req.Param("id");
            Reply(res, svc->Update(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "DELETE", "/api/v1/matpels/:id", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Delete(req.Limit(seconds(15)), req.Param("id")));
    });

    Route(app, g, "POST", "/api/v1/matpels-delete", [&svc](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::IdListReq>(req, res)) {
            // Delete takes a single string, the same call the one-id route makes, so the list is
            // joined with commas first: ids "3" and "7" go in as "3,7".
            Reply(res, svc->Delete(req.Limit(seconds(15)), util::JoinComma(in->id)));
        }
    });

    Route(
        app, g, "POST", "/api/v1/matpels-master",
        [&svc](web::Request& req, web::Response& res) {
            if (auto up = FormFile(req, res, "master")) {
                // The import has sixty seconds where the other routes here have fifteen.
                Reply(res, svc->StoreFromExcel(req.Limit(seconds(60)), up->file.path));
            }
        },
        web::BodyClass::kUpload);
}

}  // namespace api
