/*
 * Serves the role menu list and the storing of a role menu, each under a 15-second limit. Decode
 * answers a bad body itself, so the handler calls the service only with a record that was read.
 */
#include "internal/api/role_menu_api.hpp"

#include "container/container.hpp"
#include "domain/role_menu.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

void NewRoleMenu(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;

    Route(app, g, "GET", "/api/v1/role-menus", [s](web::Request& req, web::Response& res) {
        Reply(res, s->RoleMenuService->Index(req.Limit(seconds(15))));
    });

    Route(app, g, "POST", "/api/v1/role-menus", [s](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::RoleMenuData>(req, res)) {
            Reply(res, s->RoleMenuService->Store(req.Limit(seconds(15)), *in));
        }
    });
}

}  // namespace api
