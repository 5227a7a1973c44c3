/*
 * Lists, creates and deletes shortcuts through the container's ShortcutService, with one 15-second
 * limit for all three routes.
 */
#include "internal/api/shortcut_api.hpp"

#include "container/container.hpp"
#include "domain/shortcut.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

void NewShortcut(web::App& app, container::Service* s, const middleware::Guards& g) {
    // Being constexpr, it is usable in the handlers without a capture, even though they run after
    // this function has returned.
    constexpr std::chrono::seconds kLimit{15};

    Route(app, g, "GET", "/api/v1/shortcuts", [s](web::Request& req, web::Response& res) {
        Reply(res, s->ShortcutService->Index(req.Limit(kLimit)));
    });

    Route(app, g, "POST", "/api/v1/shortcuts", [s](web::Request& req, web::Response& res) {
        // Only an unreadable body gets the bare 422; a failure of Create is answered the usual
        // way.
        if (auto in = Decode<dto::ShortcutRequest>(req, res, {}, Answer::kBare422)) {
            Reply(res, s->ShortcutService->Create(req.Limit(kLimit), *in));
        }
    });

    Route(app, g, "DELETE", "/api/v1/shortcuts/:id", [s](web::Request& req, web::Response& res) {
        Reply(res, s->ShortcutService->Delete(req.Limit(kLimit), req.Param("id")));
    });
}

}  // namespace api
