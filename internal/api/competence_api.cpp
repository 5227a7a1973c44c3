/*
 * Registers the routes for competences and for their items, and maps each request to one call of
 * the matching service. Handlers with a body decode it first and call the service only if that
 * succeeded; the others pass on the path id or nothing. The result goes to Reply, which writes the
 * answer. Calls run under a 15 second limit, except the Excel import, which gets 60.
 */
#include "internal/api/competence_api.hpp"

#include "container/container.hpp"
#include "domain/competence.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

using std::chrono::seconds;

void NewCompetence(web::App& app, container::Service* s, const middleware::Guards& g) {
    // Refers to the pointer held in the container, so the handlers stay valid only as long as the
    // container does.
    auto& svc = s->CompetenceService;

    Route(app, g, "GET", "/api/v1/competences-select",
          [&svc](web::Request& req, web::Response& res) {
              Reply(res, svc->Select(req.Limit(seconds(15))));
          });

    Route(app, g, "GET", "/api/v1/competences", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Index(req.Limit(seconds(15))));
    });

    Route(app, g, "POST", "/api/v1/competences", [&svc](web::Request& req, web::Response& res) {
        // On an empty result the handler writes nothing itself; the answer to a bad body is left
        // to Decode, which is given res for that.
        if (auto in = Decode<dto::CompetenceReq>(req, res, dto::kCompetenceReqRules)) {
            Reply(res, svc->Store(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "GET", "/api/v1/competences/:id", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Show(req.Limit(seconds(15)), req.Param("id")));
    });

    Route(app, g, "PUT", "/api/v1/competences/:id", [&svc](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::CompetenceReq>(req, res, dto::kCompetenceReqRules)) {
            // Set after decoding, so the id in the path replaces whatever the record held and the
            // address alone decides which competence is updated.
            in->id = req.Param("id");
            Reply(res, svc->Update(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "DELETE", "/api/v1/competences/:id",
          [&svc](web::Request& req, web::Response& res) {
              Reply(res, svc->Delete(req.Limit(seconds(15)), req.Param("id")));
          });

    Route(
        app, g, "POST", "/api/v1/competences/upload-master",
        [&svc](web::Request& req, web::Response& res) {
            // The path belongs to up, so the import has to finish inside this block; do not keep
            // the path for later work.
            if (auto up = FormFile(req, res, "master")) {
                Reply(res, svc->StoreFromExcel(req.Limit(seconds(60)), up->file.path));
            }
        },
        web::BodyClass::kUpload);
}

void NewCompetenceItem(web::App& app, container::Service* s, const middleware::Guards& g) {
    auto& svc = s->CompetenceItemService;

    Route(
        app, g, "POST", "/api/v1/competence-items", [&svc](web::Request& req, web::Response& res) {
            if (auto in = Decode<dto::CompetenceItemReq>(req, res, dto::kCompetenceItemReqRules)) {
                Reply(res, svc->Store(req.Limit(seconds(15)), *in));
            }
        });

    Route(
        app, g, "PUT", "/api/v1/competence-items/:id",
        [&svc](web::Request& req, web::Response& res) {
            if (auto in = Decode<dto::CompetenceItemReq>(req, res, dto::kCompetenceItemReqRules)) {
                // As with competences, the path id is written last and wins over the decoded
                // record.
                in->id = req.Param("id");
                Reply(res, svc->Update(req.Limit(seconds(15)), *in));
            }
        });

    Route(app, g, "DELETE", "/api/v1/competence-items/:id",
          [&svc](web::Request& req, web::Response& res) {
              Reply(res, svc->Delete(req.Limit(seconds(15)), req.Param("id")));
          });

    // The switch has a path of its own rather than one below competence-items/, where the PUT
    // route with :id would match it as an id.
    Route(app, g, "PUT", "/api/v1/competence-items-switch",
          [&svc](web::Request& req, web::Response& res) {
              // No rule table is passed here, unlike in the other decoding handlers of this
              // function, so src and dst reach the service without such rules.
              if (auto in = Decode<dto::CompetenceSwitchReq>(req, res)) {
                  Reply(res, svc->SwitchIndex(req.Limit(seconds(15)), in->src, in->dst));
              }
          });
}

}  // namespace api
