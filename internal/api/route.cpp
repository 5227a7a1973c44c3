/*
 * Looks up a route's guard by method and path, builds the matching guard list and registers the
 * handler with it. The lookup comes first, so a route without an entry throws before the app is
 * touched.
 */
#include "internal/api/route.hpp"

#include <stdexcept>

#include "internal/middleware/action_codes.hpp"

namespace api {

void Route(web::App& app,
           const middleware::Guards& g,
           std::string_view method,
           std::string_view path,
           web::Handler h,
           web::BodyClass cls,
           web::Work work) {
    const auto* rg = middleware::FindRouteGuard(method, path);
    if (rg == nullptr) {
        throw std::logic_error("route without a guard entry: " + std::string(method) + " " +
                               std::string(path));
    }
    std::vector<web::Guard> guards;
    switch (rg->guard) {
        case middleware::Guard::kNone:
            // The list stays empty, so the route is registered with no guard; it still needs its
            // table entry.
            break;
        case middleware::Guard::kUser:
            guards.push_back(g.AuthenticateUser);
            break;
        case middleware::Guard::kCode:
            // Sign-in goes in ahead of the code check, keeping the order in which the two are
            // listed for the app.
            guards.push_back(g.AuthenticateUser);
            guards.push_back(g.AuthorizationCheck(std::string(rg->code)));
            break;
        case middleware::Guard::kPeserta:
            guards.push_back(g.AuthenticatePeserta);
            break;
        case middleware::Guard::kBrowser:
            guards.push_back(g.AuthenticateBrowser);
            break;
    }
    app.Add(std::string(method), std::string(path), std::move(guards), std::move(h), cls, work);
}

}  // namespace api
