#pragma once

// Our small web layer. Only internal/http/*.cpp include Beast and Asio; the
// rest of the server sees these plain records.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/admission.hpp"
#include "internal/base/ctx.hpp"
#include "internal/base/result.hpp"

namespace base {
class Clock;
}  // namespace base

namespace web {

// A file part, written to a private (0600) temporary file of its own that is
// removed with the request.
struct MultipartFile {
    std::string field;
    std::string filename;  // as the client sent it
    std::string content_type;
    std::string path;
    std::uint64_t size = 0;
};

struct MultipartForm {
    std::unordered_map<std::string, std::vector<std::string>> values;
    std::vector<MultipartFile> files;
    const MultipartFile* File(std::string_view field) const;
    std::string Value(std::string_view field) const;
};

// The temporary files made for one request; removed when the last copy of the
// request goes, on every way out of it.
class RequestFiles {
public:
    RequestFiles() = default;
    RequestFiles(const RequestFiles&) = delete;
    RequestFiles& operator=(const RequestFiles&) = delete;
    ~RequestFiles();
    void Add(std::string path);

private:
    std::vector<std::string> paths_;
};

struct Request {
    std::string method;  // upper case
    std::string target;  // as sent
    std::string path;    // without the query, percent-decoding not applied
    std::string raw_query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;       // the body when it fits the in-memory limit
    std::string body_file;  // else the temporary file it was streamed to
    std::unordered_map<std::string, std::string> params;
    std::string client_ip;
    std::string peer_ip;  // the connection's own address, also behind a proxy
    base::Ctx ctx;        // request id, identities; no deadline
    std::shared_ptr<RequestFiles> temp_files;

    std::string Header(std::string_view name) const;  // case-insensitive, "" when absent
    bool HasHeader(std::string_view name) const;
    std::string Param(std::string_view name) const;
    std::string Query(std::string_view name) const;  // percent-decoded, "" when absent
    std::vector<std::string> QueryAll(std::string_view name) const;
    bool HasQuery(std::string_view name) const;
    // The whole body, read from body_file when it was streamed.
    base::Result<std::string> Body() const;
    // Parsed as a stream: each file part goes to a temporary file owned by
    // the request, text values (up to 1 MiB each) stay in memory.
    base::Result<MultipartForm> Multipart();
    // The ctx with a time limit for the handler's service call.
    // Counted from the request's arrival (for a request with a body, from
    // the end of its body), so time in the guards or in a queue is part of
    // the limit.
    // A request the server turned away while it waited for the database
    // (late) gets its limit already up: its first statement fails at once,
    // and it answers as its route does at its time limit.
    base::Ctx Limit(std::chrono::seconds s) const {
        base::Ctx c = ctx;
        auto d = arrived + s;
        if (limit_cap.count() > 0 && arrived + limit_cap < d) {
            d = arrived + limit_cap;
        }
        if (late) {
            d = arrived;
        }
        if (d < c.deadline) {
            c.deadline = d;
        }
        return c;
    }
    base::Ctx::Clock::time_point arrived = base::Ctx::Clock::now();
    // The longest limit Limit gives (0: the route's own), from
    // Options::route_limit_cap.
    std::chrono::milliseconds limit_cap{0};
    bool late = false;
};

// A file opened for a reply; closed when the last reply holding it goes.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();
    int Fd() const { return fd_; }

private:
    int fd_;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A body that outlives the reply (embedded files); used when body is empty.
    std::string_view body_view;
    // Send this file from disk instead of body; removed after sending when
    // remove_file is set (downloads built into a private temp file).
    std::string file_path;
    bool remove_file = false;
    // Or a file already open (the storage folder's): file_length bytes of it
    // from file_offset, the whole file or the range asked for.
    std::shared_ptr<const OpenFile> file;
    std::uint64_t file_offset = 0;
    std::uint64_t file_length = 0;
    bool no_compress = false;
    // A streamed reply (chunked): called on the worker pool until it returns
    // false; each call may block waiting for the next chunk.
    std::function<bool(std::string& chunk)> stream;

    void Set(std::string_view name, std::string value);
    std::string Get(std::string_view name) const;
    void Json(int code, std::string json);
    void Text(int code, std::string text);
    // The bare reply of a status: its reason phrase as plain text.
    void Status(int code);
};

const char* ReasonPhrase(int status);

// A route guard: returns false when it has written the reply itself.
using Guard = std::function<bool(Request&, Response&)>;
using Handler = std::function<void(Request&, Response&)>;

// One accepted websocket connection. Send may be called from any thread.
class WsConn {
public:
    virtual ~WsConn() = default;
    // Queues a text frame; false when the connection is closed or its queue of
    // 64 frames is full (a slow reader never stalls the sender).
    virtual bool Send(std::string text) = 0;
    // Queues every frame whatever the queue holds: a snapshot a new client
    // must receive whole.
    virtual bool SendBurst(std::vector<std::string> frames) = 0;
    virtual bool Closed() const = 0;
    virtual void Close() = 0;
    virtual const std::string& ClientIp() const = 0;
};

// What happened to a connection, for the handler's own log; the text is the
// close code (kPeerClosed) or the error (kWriteFailed, kPingFailed).
enum class WsNote {
    kNotText,      // a data frame that is not text (it is not handed on)
    kPeerClosed,   // the peer's close frame ended the read
    kWriteFailed,  // a frame write failed or outran its deadline
    kPingFailed,   // a ping could not be written, or no pong came in time
};

// Called on the worker pool; the messages of one connection in order.
struct WsHandlers {
    std::function<void(const std::shared_ptr<WsConn>&, Request&)> on_open;
    std::function<void(const std::shared_ptr<WsConn>&, std::string)> on_message;
    std::function<void(const std::shared_ptr<WsConn>&)> on_close;
    std::function<void(const std::shared_ptr<WsConn>&, WsNote, std::string)> on_note;
};

// What a route's body may be, which sets its size limit.
enum class BodyClass { kJson, kUpload, kRestore };

// What a route's guards and handler wait on. Every route runs in a fiber on
// its network thread, which serves other requests while the fiber waits;
// database routes take their turn at the server's gate for the database,
// routes served from memory alone do not. What blocks (password hashing,
// files, archives, workbooks, images, outward calls) goes to the worker pool
// where it is called, whatever the route.
enum class Work { kDatabase, kMemory };

// A registered route as the API guide lists it.
struct RouteInfo {
    std::string method;  // "GET" for a websocket
    std::string path;    // as registered, parameters as ":name"
    BodyClass cls = BodyClass::kJson;
    bool websocket = false;
};

// A folder on disk served under a prefix, and the top-level folders of it
// that are never served.
struct FolderInfo {
    std::string prefix;
    std::vector<std::string> hidden;
};

// A websocket connection's queue holds at most this many frames; it drops
// further ones.
inline constexpr int kWsQueueFrames = 64;

struct Options {
    std::string app_name = "Orvandel CBT";
    std::size_t body_limit = 4 * 1024 * 1024;  // larger bodies go to a temp file
    // The largest body of each class; JSON bodies may carry data-URI images.
    std::uint64_t json_limit = 64ull * 1024 * 1024;
    std::uint64_t upload_limit = 512ull * 1024 * 1024;
    std::uint64_t restore_limit = 4ull * 1024 * 1024 * 1024;
    std::size_t header_limit = 8 * 1024;
    // At the cap a new connection takes the place of the one that has waited
    // longest for its next request; one with a request in flight is never
    // closed for it.
    int max_connections = 20000;
    // A request head must be whole this long after the connection opened, and
    // after the previous reply once over half the cap is in use; below that a
    // kept-alive connection may wait keep_alive_timeout.
    std::chrono::milliseconds head_timeout{10000};
    std::chrono::milliseconds keep_alive_timeout{60000};
    // A body must keep arriving: this long without a byte ends the request
    // with 408; a JSON-class body must be whole within body_json_timeout.
    std::chrono::milliseconds body_idle_timeout{30000};
    std::chrono::milliseconds body_json_timeout{60000};
    // An upload or restore body must bring upload_min_rate bytes a second on
    // average over any upload_rate_window once the first window has passed,
    // else it ends with 408.
    std::size_t upload_min_rate = 1024;
    std::chrono::milliseconds upload_rate_window{30000};
    int write_buffer_size = 4096;
    bool behind_proxy = false;
    std::string proxy_ip_header;
    int asset_max_age = 900;
    bool rate_limit = false;
    int rate_limit_max = 5;
    int rate_limit_exp = 60;
    // The limiter's clock, a steady reading; empty: the steady clock. Only
    // tests set it, to see a window pass without waiting it out.
    std::function<std::chrono::milliseconds()> rate_limit_clock;
    bool request_log = false;
    // Threads of the worker pool.
    int worker_threads = 32;
    // How many database requests run at once (0: worker_threads). More than
    // the pool has connections, so that requests of many participants can
    // share one statement, and the pool's own queue orders the rest.
    int db_requests = 0;
    // The queue of database requests past db_requests: congested once its
    // oldest request has waited queue.interval; then the newest goes first,
    // and one that has waited queue.shed_after is turned away (urgent routes
    // never).
    base::QueueLimits queue;
    // The clock that queue goes by; empty: the machine's steady clock. Only
    // tests set it, to move it instead of waiting its times out.
    std::shared_ptr<const base::Clock> queue_clock;
    // Called at most once a second while requests are turned away: how many
    // since the last call, and how many are waiting.
    std::function<void(std::size_t turned_away, std::size_t waiting)> on_shed;
    // A fiber that holds its network thread longer than this without giving
    // way is named to on_held (default: a line on the error stream).
    std::chrono::milliseconds held_limit{100};
    std::function<void(const std::string& route)> on_held;
    // Where set (tests), every stretch of a fiber that spends more than this
    // of its thread's CPU time without giving way is named to on_step with
    // the time it spent; 0 checks none. The thread measures its own CPU
    // time, so a thread preempted on a busy machine is not named.
    std::chrono::microseconds step_cpu_limit{0};
    std::function<void(const std::string& route, std::chrono::microseconds cpu)> on_step;
    int network_threads = 0;  // 0: one per core
    // The longest time limit any route gets; 0 leaves each route its own.
    // Only tests set it, to see a limit pass without waiting out the real one.
    std::chrono::milliseconds route_limit_cap{0};
    // A websocket is pinged this often; a peer silent (no pong, no frame) for
    // three periods is ended.
    std::chrono::milliseconds ws_ping_period{5000};
};

class App {
public:
    explicit App(Options opt);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The first registration of a method and path wins.
    void Add(std::string method,
             std::string path,
             std::vector<Guard> guards,
             Handler h,
             BodyClass cls = BodyClass::kJson,
             Work work = Work::kDatabase);
    // The route goes ahead of every other while requests wait for the
    // database, and is never turned away for the queue's sake; its requests
    // keep that place in every queue for the database they meet. With when,
    // only the requests it names, asked once the route's guards have passed
    // so it may read who is asking: those guards then run before the
    // request's turn at the gate, as a request with a body's do.
    void MarkUrgent(std::string_view method,
                    std::string_view path,
                    std::function<bool(const Request&)> when = {});
    // Every route added, in the order added; websockets last.
    std::vector<RouteInfo> Routes() const;
    // The route the request names, or null.
    const struct Route* RouteOf(const Request& req) const;
    // A websocket route: an upgrade request that passes the guards is
    // accepted and handed to the handlers.
    void AddWebsocket(std::string path, std::vector<Guard> guards, WsHandlers h);
    // For the network layer: whether the upgrade request names a websocket
    // route and passes its guards; on refusal res holds the reply.
    // matched tells whether the path is a websocket route at all.
    const WsHandlers* AcceptWebsocket(Request& req, Response& res, bool& matched);
    // Every other request to a path under prefix answers 426.
    void RequireUpgrade(std::string prefix);

    // A front-end tree embedded at build time ("stu" or "adm" under ui/).
    void MountEmbedded(std::string prefix, std::string tree);
    // A folder on disk served as downloads.
    // The top-level folders named in hidden are never served: their paths
    // answer as missing. Every reply under the prefix carries nosniff.
    void MountFolder(std::string prefix, std::string root, std::vector<std::string> hidden = {});
    // Every folder mounted, in the order mounted.
    std::vector<FolderInfo> Folders() const;

    // Runs the whole chain for one request (also used by in-process tests).
    void Handle(Request& req, Response& res);

    // The chain in two halves, so a body is read only for a request its route
    // accepts. Admit runs it on the headers up to and including the route's
    // guards; when it returns false res is the whole reply and the body is not
    // wanted. Else the body is read within BodyLimit(admission) and Finish
    // runs the handler.
    struct Admission {
        const void* route = nullptr;
        BodyClass cls = BodyClass::kJson;
        bool logged = false;
        std::vector<std::pair<std::string, std::string>> chain_headers;
    };
    bool Admit(Request& req, Response& res, Admission& adm);
    void Finish(Request& req, Response& res, Admission& adm);
    std::uint64_t BodyLimit(const Admission& adm) const;
    // Whether a request is served from memory and may run on the network
    // thread instead of the worker pool.
    bool ServesFromMemory(const Request& req) const;
    // Whether a request names a path under a folder mount, whose reply reads
    // the disk and so is made on the worker pool.
    bool ServesFromDisk(const Request& req) const;

    // Stops accepting, lets the requests in flight finish for up to grace,
    // then stops serving and the worker pool.
    void Shutdown(std::chrono::milliseconds grace);

    // Listens on host:port and serves until Stop or an error.
    base::Status Listen(const std::string& host, const std::string& port);
    // Binds and starts serving in the background; returns the bound port.
    base::Result<int> Start(const std::string& host, const std::string& port);
    void Stop();
    // Database requests waiting at the gate for their turn, for tests.
    std::size_t DbWaiting() const;

    const Options& Opts() const { return opt_; }

    struct Impl;

private:
    Options opt_;
    std::unique_ptr<Impl> impl_;
};

// Removes the private temporary files and folders (request bodies, parts,
// the util::TempDir folders) that earlier processes of ours left behind:
// only our own names, only of processes that are gone.
void RemoveLeftoverTemp();

// Shared writers of replies.
std::string NowRFC3339();

}  // namespace web
