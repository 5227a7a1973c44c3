/*
 * Registers one GET route that answers with MenuService's index under a fifteen-second limit; the
 * handler keeps s, which must outlive it.
 */
#include "internal/api/menu_api.hpp"

#include "container/container.hpp"
#include "domain/menu.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

void NewMenu(web::App& app, container::Service* s, const middleware::Guards& g) {
    Route(app, g, "GET", "/api/v1/menus", [s](web::Request& req, web::Response& res) {
        Reply(res, s->MenuService->Index(req.Limit(std::chrono::seconds(15))));
    });
}

}  // namespace api
