/*
 * Registers the routes that list, create, change and delete exam events and that produce the
 * student cards of one event. Create and update decode the body against the same rule table, so
 * both accept the same input. The card route builds a participant filter from the query and passes
 * it on beside the event id. It gets 35 seconds, the other calls 15.
 */
#include "internal/api/event_api.hpp"

#include "container/container.hpp"
#include "domain/event.hpp"
#include "internal/api/query.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

using std::chrono::seconds;

void NewEventUjian(web::App& app, container::Service* s, const middleware::Guards& g) {
    // Bound by reference to the container's member, which must therefore outlive the handlers.
    auto& svc = s->EventService;

    Route(app, g, "GET", "/api/v1/events-select", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Select(req.Limit(seconds(15))));
    });

    Route(app, g, "GET", "/api/v1/events", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Index(req.Limit(seconds(15))));
    });

    Route(app, g, "POST", "/api/v1/events", [&svc](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::EventUjianReq>(req, res, dto::kEventUjianReqRules)) {
            Reply(res, svc->Store(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "PUT", "/api/v1/events/:id", [&svc](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::EventUjianReq>(req, res, dto::kEventUjianReqRules)) {
            // The path id is set last, so the event in the address is the one updated.
            in->id = req.Param("id");
            Reply(res, svc->Update(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "DELETE", "/api/v1/events/:id", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Delete(req.Limit(seconds(15)), req.Param("id")));
    });

    Route(app, g, "GET", "/api/v1/events/:id/student-cards",
          [&svc](web::Request& req, web::Response& res) {
              dto::QueryPeserta q;
              q.page = QueryPage(req);
              // Group and jurusan pass through OneOrNone because the filter takes them in another
              // form than the room, which is handed over as plain text.
              q.GroupId = OneOrNone(req.Query("groupId"));
              q.JurusanId = OneOrNone(req.Query("jurusanId"));
              q.RoomId = req.Query("roomId");
              Reply(res, svc->StudentCard(req.Limit(seconds(35)), req.Param("id"), q));
          });
}

}  // namespace api
