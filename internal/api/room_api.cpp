/*
 * Puts the room and room-member routes on one RoomService, each call limited to 60 seconds.
 * Handlers turn the query, path, JSON body or uploaded workbook into service arguments, and Reply
 * turns the result into the answer.
 */
#include "internal/api/room_api.hpp"

#include "container/container.hpp"
#include "domain/room.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"
#include "internal/util/strings.hpp"

namespace api {

using std::chrono::seconds;

void NewRoom(web::App& app, container::Service* s, const middleware::Guards& g) {
    // A reference to the container's member, not a copy: the handlers use it on each request, so
    // *s must outlive the routes.
    auto& svc = s->RoomService;

    Route(app, g, "GET", "/api/v1/rooms", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Index(req.Limit(seconds(60))));
    });

    Route(
        app, g, "POST", "/api/v1/rooms/upload-master",
        [&svc](web::Request& req, web::Response& res) {
            if (auto up = FormFile(req, res, "master")) {
                Reply(res, svc->StoreFromExcel(req.Limit(seconds(60)), up->form.Value("id"),
                                               up->file.path));
            }
        },
        web::BodyClass::kUpload);

    Route(app, g, "PATCH", "/api/v1/rooms", [&svc](web::Request& req, web::Response& res) {
        // An unreadable body is a bare 422 here, but errors from Update still get the usual
        // answers, since Reply is not given the route's Answer.
        if (auto in = Decode<dto::RoomUpdateReq>(req, res, {}, Answer::kBare422)) {
            Reply(res, svc->Update(req.Limit(seconds(60)), in->rooms));
        }
    });
}

void NewRoomMember(web::App& app, container::Service* s, const middleware::Guards& g) {
    auto& svc = s->RoomService;

    Route(app, g, "GET", "/api/v1/room-members", [&svc](web::Request& req, web::Response& res) {
        dto::QueryRoomMember q{req.Query("roomId"), req.Query("eventId")};
        Reply(res, svc->Members(req.Limit(seconds(60)), q));
    });

    Route(app, g, "DELETE", "/api/v1/room-members/:id",
          [&svc](web::Request& req, web::Response& res) {
              // The single path segment can carry several ids, as in 3,7.
              Reply(res, svc->Delete(req.Limit(seconds(60)), util::SplitComma(req.Param("id"))));
          });
}

}  // namespace api
