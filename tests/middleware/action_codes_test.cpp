/*
 * Checks the route guard table in two ways: one test walks every entry of RouteGuards() and holds
 * its shape and totals, the other looks up chosen routes with FindRouteGuard and compares guard
 * and code. The totals are literals, so adding, removing or re-guarding a route means changing
 * them here together with the table.
 */
#include "internal/middleware/action_codes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

using middleware::Guard;

TEST(ActionCodes, TableCoversEveryRouteOnce) {
    std::set<std::pair<std::string, std::string>> seen;
    std::map<Guard, int> per_guard;
    std::set<std::string> codes;
    int api = 0;
    // regex_match has to cover the whole code, so 0010A fits while 0010 and 0010AB do not.
    const std::regex code_form("[0-9]{4}[A-Z]");
    for (const auto& r : middleware::RouteGuards()) {
        SCOPED_TRACE(std::string(r.method) + " " + std::string(r.path));
        // Only the pair must be unique: GET and PUT on /api/v1/banksoals/:id are two entries with
        // different guards.
        EXPECT_TRUE(seen.emplace(r.method, r.path).second) << "listed twice";
        EXPECT_TRUE(r.method == "GET" || r.method == "POST" || r.method == "PUT" ||
                    r.method == "PATCH" || r.method == "DELETE");
        ++per_guard[r.guard];
        api += r.path.starts_with("/api/v1/");
        if (r.guard == Guard::kCode) {
            EXPECT_TRUE(std::regex_match(std::string(r.code), code_form));
            codes.emplace(r.code);
        } else {
            EXPECT_TRUE(r.code.empty());
        }
    }
    // The guard counts below add up to 177 (130 + 21 + 15 + 2 + 9), one more than this figure,
    // because /ws/message lies outside /api/v1/.
    EXPECT_EQ(api, 176);
    EXPECT_EQ(per_guard[Guard::kCode], 130);
    // Fewer codes than guarded routes, since routes may share one, as the PUT on a bank and
    // banksoals-transfer share 0010C.
    EXPECT_EQ(codes.size(), 94u);
    EXPECT_EQ(per_guard[Guard::kUser], 21);
    EXPECT_EQ(per_guard[Guard::kPeserta], 15);
    EXPECT_EQ(per_guard[Guard::kBrowser], 2);
    EXPECT_EQ(per_guard[Guard::kNone], 9);  // with the websocket

    const auto* ws = middleware::FindRouteGuard("GET", "/ws/message");
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(ws->guard, Guard::kNone);
}

TEST(ActionCodes, Lookups) {
    struct Case {
        const char* method;
        const char* path;
        Guard guard;
        const char* code;
    };
    // Paths are the table's own patterns, with :id and :code left in place, not concrete URLs.
    const Case cases[] = {
        {"GET", "/api/v1/banksoals", Guard::kCode, "0010A"},
        {"GET", "/api/v1/banksoals/:id", Guard::kUser, ""},
        {"PUT", "/api/v1/banksoals/:id", Guard::kCode, "0010C"},
        {"POST", "/api/v1/banksoals-transfer", Guard::kCode, "0010C"},
        {"DELETE", "/api/v1/banksoals/:id/supports/:code", Guard::kCode, "0010M"},
        {"POST", "/api/v1/jadwals-peserta", Guard::kCode, "0011A"},
        {"POST", "/api/v1/jadwals-peserta-delete", Guard::kCode, "0011A"},
        {"POST", "/api/v1/soals", Guard::kCode, "0010H"},
        {"POST", "/api/v1/prompt/generate-question", Guard::kCode, "0010H"},
        {"PATCH", "/api/v1/rooms", Guard::kCode, "0021N"},
        {"GET", "/api/v1/rooms", Guard::kUser, ""},
        {"PATCH", "/api/v1/settings", Guard::kCode, "0003B"},
        {"GET", "/api/v1/settings", Guard::kNone, ""},
        {"POST", "/api/v1/ujian-peserta/submit", Guard::kPeserta, ""},
        {"POST", "/api/v1/zux-browser/c-visibility", Guard::kPeserta, ""},
        {"POST", "/api/v1/zux-browser/focus-devices", Guard::kBrowser, ""},
        {"GET", "/api/v1/token-browser/validate", Guard::kBrowser, ""},
        {"POST", "/api/v1/token/generate", Guard::kNone, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const auto* r = middleware::FindRouteGuard(c.method, c.path);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->guard, c.guard);
        EXPECT_EQ(r->code, c.code);
    }
    // A route that is not listed gives null, which differs from a listed route with kNone, such as
    // GET /api/v1/settings.
    EXPECT_EQ(middleware::FindRouteGuard("POST", "/api/v1/token/validate"), nullptr);
    EXPECT_EQ(middleware::FindRouteGuard("GET", "/api/v1/unknown"), nullptr);

    // The bank list code admits only the bank list.
    int with_0010a = 0;
    for (const auto& r : middleware::RouteGuards()) {
        with_0010a += r.code == "0010A";
    }
    EXPECT_EQ(with_0010a, 1);
}

}  // namespace
