#pragma once

// Internal to internal/http: the parts of App shared by the pipeline and the
// network server.

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/http/compress.hpp"
#include "internal/http/embedded.hpp"
#include "internal/http/web.hpp"

namespace web {

// %XX escapes decoded (and "+" as a blank in query texts); malformed escapes
// stay as they are.
std::string PercentDecode(std::string_view s, bool plus_is_space);

// Whether s is well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF), as PostgreSQL takes text.
bool IsUtf8(std::string_view s);
// Whether every name and value of a query text decodes to UTF-8.
bool QueryIsUtf8(std::string_view raw_query);

// A new private (0600) file under TMPDIR, else /tmp, named prefix, our pid and
// a random part, so a later process can tell a leftover from a live file.
// Returns the open descriptor and the path.
base::Result<std::pair<int, std::string>> MakePrivateTemp(std::string_view prefix);

struct Route {
    std::string method;
    std::string name;                   // "GET /api/v1/..." as registered, for the log
    std::string path;                   // as registered
    std::vector<std::string> segments;  // lower case; ":name" for parameters
    std::vector<Guard> guards;
    Handler handler;
    BodyClass cls = BodyClass::kJson;
    Work work = Work::kDatabase;
    bool urgent = false;
    // Where set, only the requests it names are urgent; asked after the
    // guards.
    std::function<bool(const Request&)> urgent_when;
};

struct WsRoute {
    std::string path;  // as registered
    std::vector<std::string> segments;
    std::vector<Guard> guards;
    WsHandlers handlers;
};

struct Mount {
    std::string prefix;  // "/" or "/adm" or "/wormhole"
    bool embedded = true;
    std::string tree;                 // embedded: "stu"; folder: the root path
    std::vector<std::string> hidden;  // folder: top-level folders never served
};

class RateLimiter {
public:
    struct Verdict {
        bool allowed = true;
        int limit = 0;
        int remaining = 0;
        long long reset = 0;
    };
    RateLimiter(int max, int exp_seconds) : max_(max), exp_(exp_seconds) {}
    // now: a reading of a steady clock; only differences between readings
    // count.
    Verdict Hit(const std::string& key, std::chrono::milliseconds now);
    std::size_t Size();

private:
    int max_;
    int exp_;
    std::chrono::milliseconds next_sweep_{0};
    std::mutex mu_;
    // Per client, the times of its admitted requests still inside the
    // window, oldest first: at most max of them.
    std::unordered_map<std::string, std::deque<std::chrono::milliseconds>> entries_;
};

class ServerCore;  // server.cpp

struct App::Impl {
    Impl();
    ~Impl();  // in server.cpp, where ServerCore is complete
    std::vector<Route> routes;
    std::vector<Mount> mounts;
    std::vector<WsRoute> ws_routes;
    std::vector<std::string> upgrade_only;  // lower-case path prefixes
    std::unique_ptr<RateLimiter> limiter;
    // Compressed bodies of embedded files, made once per file and encoding.
    std::mutex zmu;
    std::map<std::pair<const char*, int>, std::unique_ptr<std::string>> zcache;
    std::unique_ptr<ServerCore> server;
};

}  // namespace web
