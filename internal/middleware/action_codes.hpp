#pragma once

#include <span>
#include <string_view>

namespace middleware {

// What stands in front of a route's handler.
enum class Guard {
    kNone,     // no guard (the websocket authenticates its clients itself)
    kUser,     // AuthenticateUser: any signed-in staff user
    kCode,     // AuthenticateUser, then the action-code check of the role
    kPeserta,  // AuthenticatePeserta: a signed-in participant
    kBrowser,  // AuthenticateBrowser: the exam-browser secret
};

struct RouteGuard {
    std::string_view method;  // "GET", "POST", "PUT", "PATCH", "DELETE"
    std::string_view path;    // as registered, parameters as ":id"
    Guard guard;
    std::string_view code;  // the action code for kCode, else empty
};

// Every route of the server with its guard. Route registration checks each
// route against it, so no route is served with another guard than this.
std::span<const RouteGuard> RouteGuards();

// The table's row for the route, or nullptr when the route is not in it.
const RouteGuard* FindRouteGuard(std::string_view method, std::string_view path);

}  // namespace middleware
