// The chain, mounts and start-up of the real server binary over real HTTP.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/http/compress.hpp"
#include "internal/util/json.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/raw_http.hpp"
#include "tests/support/server.hpp"

namespace {

using testsupport::Http;
using testsupport::ScratchDb;
using testsupport::ServerProcess;

// Tests that need a database build their settings from this map and change single entries in their
// own copy.
std::map<std::string, std::string> DbVars(const ScratchDb& db) {
    return testsupport::DbEnv(db.Part());
}

// Each test gets its own scratch database and at most one server at a time. Nothing starts in
// SetUp: a test first checks with REQUIRE_PG that the database is usable, then calls Boot, with
// any settings it needs changed.
class ServerTest : public ::testing::Test {
protected:
    // ASSERT_TRUE needs a function returning void, and its failure leaves Boot only, not the
    // calling test. The server's stderr is printed then, as the reason for a failed start is found
    // there.
    void Boot(std::map<std::string, std::string> extra = {}) {
        auto vars = DbVars(db_);
        for (auto& [k, v] : extra) {
            // Assignment, not insert, so an extra setting wins over a database one of the same
            // name.
            vars[k] = v;
        }
        srv_ = std::make_unique<ServerProcess>(vars);
        ASSERT_TRUE(srv_->Start()) << srv_->Stderr();
    }
    // Declared before srv_ so that it is destroyed after it: members go in reverse order, and the
    // server must not outlive its database.
    ScratchDb db_;
    std::unique_ptr<ServerProcess> srv_;
};

TEST_F(ServerTest, MatrixAnswersWithEnvelopeAndRequestId) {
    REQUIRE_PG(db_);
    Boot();
    // A request id sent by the client comes back unchanged; the second request below sends none
    // and gets one made by the server.
    auto r = Http("GET", srv_->Url("/api/v1/matrix"), {"X-Request-ID: abc-123"});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("x-request-id"), "abc-123");
    EXPECT_EQ(r.Header("access-control-allow-origin"), "*");
    EXPECT_TRUE(r.Header("server").empty());
    auto v = util::json::Parse(r.body);
    ASSERT_TRUE(v.has_value());
    auto& o = v->as_object();
    // The keys are gathered in the order the parsed object yields them, so the comparison pins
    // their order in the envelope, not just their presence.
    std::vector<std::string> keys;
    for (auto& kv : o) {
        keys.emplace_back(kv.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "timestamp", "message", "data"}));
    EXPECT_EQ(o.at("code"), "00");
    EXPECT_EQ(o.at("message"), "success");
    EXPECT_EQ(o.at("data").at("zux_version"), "4.6.3-KORVELA-RELEASE");
    EXPECT_EQ(o.at("data").at("server_time").as_string().size(), 8u);

    auto fresh = Http("GET", srv_->Url("/API/v1/Matrix/"));
    EXPECT_EQ(fresh.status, 200) << "routing ignores case and a trailing slash";
    EXPECT_EQ(fresh.Header("x-request-id").size(), 36u);
}

// The test servers' own port may be taken between being found free and
// being bound (parallel tests open connections all the time): the support
// starts the server again elsewhere, but never moves a port a test chose.
TEST_F(ServerTest, APortTakenMeanwhileIsLeftForAnother) {
    REQUIRE_PG(db_);
    // Takes a loopback port and returns the socket that holds it. The port stays taken until the
    // caller closes that socket.
    auto hold = [](int port) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        // Bound, not listening: as an outgoing connection holds its port.
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    };
    // The port is picked when the object is built, not in Start, which leaves room to take it in
    // between.
    ServerProcess moved(DbVars(db_));
    const int taken = moved.Port();
    int fd = hold(taken);
    ASSERT_TRUE(moved.Start()) << moved.Stderr();
    // Start may change the port, so Port() and Url() have to be asked again after it; a value read
    // earlier, such as taken, is stale.
    EXPECT_NE(moved.Port(), taken);
    EXPECT_EQ(Http("GET", moved.Url("/api/v1/matrix")).status, 200);

    auto fixed = DbVars(db_);
    // Naming SERVER_PORT makes the port the test's own choice. The socket from above still holds
    // it, so this start has to fail instead of moving on.
    fixed["SERVER_PORT"] = std::to_string(taken);
    ServerProcess chosen(fixed);
    EXPECT_FALSE(chosen.Start());
    EXPECT_NE(chosen.Stderr().find("already in use"), std::string::npos) << chosen.Stderr();
    // Closed only here, because both servers must find the port taken.
    close(fd);
}

// A second server started on the address of a running one must not share
// its port: the kernel would split new connections between two processes
// whose caches and settings differ.
TEST_F(ServerTest, ASecondServerOnARunningOnesPortEndsAtOnce) {
    REQUIRE_PG(db_);
    Boot();
    // One good answer could come from the right process by luck if two shared the port, so twenty
    // requests are made, both before and after the second start.
    auto all_answer = [&](const char* when) {
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(Http("GET", srv_->Url("/api/v1/matrix")).status, 200) << when;
        }
    };
    all_answer("before");
    auto vars = DbVars(db_);
    // The port is set explicitly, which keeps the support code from starting the second server
    // elsewhere and hiding the clash.
    vars["SERVER_PORT"] = std::to_string(srv_->Port());
    ServerProcess second(vars);
    EXPECT_FALSE(second.Start());
    EXPECT_EQ(second.WaitExit(30), 1);
    const std::string address = "127.0.0.1:" + std::to_string(srv_->Port());
    EXPECT_NE(second.Stderr().find(address + ": Address already in use"), std::string::npos)
        << second.Stderr();
    // The second server must fail before it announces an address, or whoever waits for that line
    // would take it for a running one.
    EXPECT_EQ(second.Stdout().find("Listening on"), std::string::npos) << second.Stdout();
    all_answer("after");
}

TEST_F(ServerTest, MountsAndSkipRule) {
    REQUIRE_PG(db_);
    Boot();
    // The files are made after Boot, so these replies also show that the storage folder is read
    // per request and not listed once at start.
    std::ofstream(srv_->StoragePath() + "/zux-templates/nilai.txt") << "isi berkas";
    std::ofstream(srv_->Dir() + "/secret.txt") << "rahasia";
    // This link lies inside the storage folder but its target is outside, so checking the
    // requested path alone would let the file out.
    std::filesystem::create_symlink(srv_->Dir() + "/secret.txt", srv_->StoragePath() + "/link.txt");
    std::filesystem::create_directories(srv_->StoragePath() + "/violation");
    std::ofstream(srv_->StoragePath() + "/violation/2026-12-16.txt") << "kunci jawaban";
    // Here the target does lie inside the storage folder, yet in the closed violation folder.
    // Staying within the storage root is therefore not enough; the place the link leads to counts.
    std::filesystem::create_symlink(srv_->StoragePath() + "/violation/2026-12-16.txt",
                                    srv_->StoragePath() + "/zux-templates/alias.txt");

    struct Case {
        const char* name;
        std::string method, path;
        int status;
        // Left empty where only the status matters; the body is then not looked at.
        std::string body_has;
    };
    // A file that exists but may not be fetched answers 404, just like a missing one, so the reply
    // does not reveal it. Only a plain folder gives 403. An unknown path is 404, while a known API
    // path with another method is 405.
    std::vector<Case> cases = {
        {"participants index", "GET", "/", 200, "Aplikasi ujian peserta"},
        {"staff index", "GET", "/adm", 200, "Aplikasi administrasi"},
        {"staff index slash", "GET", "/adm/", 200, "Aplikasi administrasi"},
        {"post root", "POST", "/", 404, ""},
        {"missing storage file", "GET", "/wormhole/zux-templates/none.txt", 404, ""},
        {"storage file", "GET", "/wormhole/zux-templates/nilai.txt", 200, "isi berkas"},
        {"storage folder", "GET", "/wormhole/zux-templates", 403, ""},
        {"dot-dot", "GET", "/wormhole/zux-templates/../../secret.txt", 404, ""},
        {"encoded dot-dot", "GET", "/wormhole/%2e%2e/secret.txt", 404, ""},
        {"symlink out", "GET", "/wormhole/link.txt", 404, ""},
        {"trash folder", "GET", "/wormhole/violation/2026-12-16.txt", 404, ""},
        {"trash folder by a dot", "GET", "/wormhole/./violation/2026-12-16.txt", 404, ""},
        {"trash file by a link", "GET", "/wormhole/zux-templates/alias.txt", 404, ""},
        {"unknown api", "GET", "/api/v1/none", 404, "Cannot GET /api/v1/none"},
        {"wrong method", "POST", "/api/v1/matrix", 405, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Http(c.method, srv_->Url(c.path));
        EXPECT_EQ(r.status, c.status);
        if (!c.body_has.empty()) {
            EXPECT_NE(r.body.find(c.body_has), std::string::npos) << r.body;
        }
    }

    // Stored files are sent as downloads under their own name and may be cached for 900 seconds, a
    // quarter of an hour.
    auto file = Http("GET", srv_->Url("/wormhole/zux-templates/nilai.txt"));
    EXPECT_EQ(file.Header("content-disposition"), "attachment; filename=\"nilai.txt\"");
    EXPECT_EQ(file.Header("cache-control"), "public, max-age=900");
    EXPECT_TRUE(file.Header("x-request-id").empty()) << "the storage folder is skipped";
    EXPECT_EQ(file.Header("x-content-type-options"), "nosniff");
    // The nosniff header has to be on refusals too, not only on files that are served.
    EXPECT_EQ(Http("GET", srv_->Url("/wormhole/violation/2026-12-16.txt"))
                  .Header("x-content-type-options"),
              "nosniff");

    // Only the header is judged here, not the status: the skip goes by the path's ending, and .js
    // and .JS differ.
    auto js = Http("GET", srv_->Url("/assets/app.js"));
    EXPECT_TRUE(js.Header("x-request-id").empty());
    auto upper = Http("GET", srv_->Url("/assets/app.JS"));
    EXPECT_FALSE(upper.Header("x-request-id").empty()) << "the skip rule is case-sensitive";
}

TEST_F(ServerTest, CompressionAndPreflight) {
    REQUIRE_PG(db_);
    // The one-second cache time is far from the 900 of stored files, so max-age=1 below can only
    // come from this setting.
    Boot({{"SERVER_ASSET_CACHE_TIME_SECOND", "1"}});
    // Each encoding is offered alone, so the server has no other to pick. Unpacking the body with
    // the same encoding then proves that the header tells the truth about the bytes.
    for (auto enc : {web::Encoding::kBrotli, web::Encoding::kGzip, web::Encoding::kDeflate}) {
        SCOPED_TRACE(web::EncodingName(enc));
        auto r = Http("GET", srv_->Url("/"),
                      {std::string("Accept-Encoding: ") + web::EncodingName(enc)});
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.Header("content-encoding"), web::EncodingName(enc));
        EXPECT_EQ(r.Header("cache-control"), "public, max-age=1");
        std::string plain;
        ASSERT_TRUE(web::Decompress(enc, r.body, plain));
        EXPECT_NE(plain.find("Aplikasi ujian peserta"), std::string::npos);
    }
    // A browser's preflight: the requested header name is echoed as allowed, while the methods are
    // compared as one string, so their order counts as well.
    auto pre = Http("OPTIONS", srv_->Url("/api/v1/matrix"),
                    {"Origin: http://example.test", "Access-Control-Request-Method: POST",
                     "Access-Control-Request-Headers: authorization"});
    EXPECT_EQ(pre.status, 204);
    EXPECT_EQ(pre.Header("access-control-allow-headers"), "authorization");
    EXPECT_EQ(pre.Header("access-control-allow-methods"), "GET,POST,HEAD,PUT,DELETE,PATCH");
}

TEST_F(ServerTest, RateLimiterAndRequestLog) {
    REQUIRE_PG(db_);
    // Five requests fill the window and the sixth is refused. At 60 seconds the window is long
    // enough that the first request should not leave it while the test runs.
    Boot({{"SECURITY_RATE_LIMIT_ACTIVE", "true"},
          {"SECURITY_RATE_LIMIT_MAX", "5"},
          {"SECURITY_RATE_LIMIT_EXP", "60"},
          {"SERVER_LOG_REQ_ACTIVE", "1"}});
    for (int i = 0; i < 5; ++i) {
        auto r =
            Http("GET", srv_->Url("/api/v1/matrix"), {"X-Request-ID: req-" + std::to_string(i)});
        ASSERT_EQ(r.status, 200) << i;
        EXPECT_EQ(r.Header("x-ratelimit-limit"), "5");
    }
    auto refused = Http("GET", srv_->Url("/api/v1/matrix"), {"X-Request-ID: req-refused"});
    ASSERT_EQ(refused.status, 429);
    EXPECT_FALSE(refused.Header("retry-after").empty());
    // A refusal keeps the usual envelope, with code 01 and an empty string for data.
    auto v = util::json::Parse(refused.body);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->at("code"), "01");
    EXPECT_EQ(v->at("message"), "terlalu banyak request, request lagi nanti ya");
    EXPECT_EQ(v->at("data"), "");
    // These are sent while the window is full, so a path that went through the limiter would be
    // refused. Any status but 429 will do, as the file itself is not the point.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(Http("GET", srv_->Url("/logo.png")).status, 429)
            << "skipped paths are not counted";
    }
    auto out = srv_->Stdout();
    // A log line ends with the id, status, method and path. The leading space and the closing
    // newline make the match cover whole fields.
    EXPECT_NE(out.find(" req-0 200 - GET /api/v1/matrix\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("req-refused"), std::string::npos) << "refused requests are not logged";
    EXPECT_EQ(out.find("/logo.png"), std::string::npos);
}

TEST_F(ServerTest, LargeBodyIsStreamedNotRefused) {
    REQUIRE_PG(db_);
    Boot();
    std::string big(5 * 1024 * 1024, 'x');
    // The first entry is only a label: no header is added for it and the client frames the body by
    // its length. The second is a real header line, sent as it stands.
    for (const char* framing : {"Content-Length", "Transfer-Encoding: chunked"}) {
        SCOPED_TRACE(framing);
        std::vector<std::string> headers = {"Content-Type: text/plain"};
        if (std::string(framing) != "Content-Length") {
            headers.emplace_back(framing);
        }
        auto r = Http("POST", srv_->Url("/api/v1/matrix"), headers, big);
        // The route knows only GET, so 405 shows that the request got as far as routing. The body
        // is 5 MiB, 5242880 bytes.
        EXPECT_EQ(r.status, 405) << "a body over 4 MiB reaches routing instead of a 413";
    }
}

// Bodies are judged after the guards: an unauthenticated upload is refused
// on its head alone and nothing of it reaches the temporary folder.
TEST_F(ServerTest, BodiesWaitForTheGuardsAndTheirLimit) {
    REQUIRE_PG(db_);
    namespace fs = std::filesystem;
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char tmpl[] = "/tmp/orvandel-srvtmp-XXXXXX";
    std::string tmp = mkdtemp(tmpl);
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv, which may make the pointer from getenv invalid. The pointer is
    // afterwards only compared with null, to tell an unset variable from an empty one.
    std::string old_value = old == nullptr ? "" : old;
    // Set before Boot because the server takes its environment from this process when it starts;
    // put back right after, so that later tests do not use this folder.
    setenv("TMPDIR", tmp.c_str(), 1);
    Boot();
    if (old == nullptr) {
        unsetenv("TMPDIR");
    } else {
        setenv("TMPDIR", old_value.c_str(), 1);
    }
    constexpr std::uint64_t kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        std::string path;
        // 64 bits are needed: 5000 MiB is 5242880000, more than 32 bits can hold.
        std::uint64_t length;
        std::size_t sent;  // bytes of the body sent before the reply is read
        int status;
    };
    // The second case is over the size limits and still gives 401, so the guard comes before the
    // limit. The third is a single byte over 64 MiB and gives 413 without any of the body being
    // sent.
    std::vector<Case> cases = {
        {"upload without a token", "/api/v1/users-master", 100 * kMiB, kMiB, 401},
        {"upload past every limit", "/api/v1/users-master", 5000 * kMiB, 0, 401},
        {"json past its limit", "/api/v1/token/generate", 64 * kMiB + 1, 0, 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RawConn conn(srv_->Port(), 10);
        ASSERT_TRUE(conn.Send(
            testsupport::RequestHead("POST", c.path,
                                     "Content-Type: application/octet-stream\r\nContent-Length: " +
                                         std::to_string(c.length) + "\r\n")));
        // Less is sent than the head announced, in two cases nothing at all. A server that waited
        // for the whole body would not answer before the read times out.
        ASSERT_TRUE(conn.Send(std::string(c.sent, 'x')));
        auto r = conn.Read();
        EXPECT_EQ(r.status, c.status) << r.body;
        // The rest of the announced body never comes, so the connection cannot carry another
        // request and must be closed.
        EXPECT_TRUE(conn.Closed());
        EXPECT_TRUE(fs::is_empty(tmp)) << "no body file for a refused request";
    }
    fs::remove_all(tmp);
}

// SIGTERM and SIGINT end the server with status 0; at start it removes what
// an ended process of ours left in the temporary folder.
TEST_F(ServerTest, StopSignalsExitCleanlyAndLeftoversGo) {
    REQUIRE_PG(db_);
    namespace fs = std::filesystem;
    // Each signal gets a fresh folder, leftover and server, since a server can be stopped only
    // once.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        char tmpl[] = "/tmp/orvandel-srvtmp-XXXXXX";
        fs::path tmp = mkdtemp(tmpl);
        // pid 1 is never ours to lose; a reaped child's pid is free.
        pid_t gone = fork();
        if (gone == 0) {
            // _exit, not exit: the child must not run the test program's exit handlers or flush
            // its copied output buffers.
            _exit(0);
        }
        // Until it is waited for, an ended child keeps its pid, and the server could take it for a
        // live process and leave the file alone.
        waitpid(gone, nullptr, 0);
        // The pid sits in the middle of the name: for 4321 it is orvandel-body-4321-Ab12Cd.
        std::string left = "orvandel-body-" + std::to_string(gone) + "-Ab12Cd";
        std::ofstream(tmp / left) << "old body";
        const char* old = std::getenv("TMPDIR");
        std::string old_value = old == nullptr ? "" : old;
        setenv("TMPDIR", tmp.c_str(), 1);
        Boot();
        if (old == nullptr) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", old_value.c_str(), 1);
        }
        // Checked as soon as Boot returns, so the removal must be finished by the time the server
        // counts as started.
        EXPECT_FALSE(fs::exists(tmp / left));
        EXPECT_EQ(Http("GET", srv_->Url("/api/v1/matrix")).status, 200);
        srv_->Signal(sig);
        EXPECT_EQ(srv_->WaitExit(20), 0) << srv_->Stderr();
        // The old server object goes before its temporary folder is removed and before the next
        // round boots another.
        srv_.reset();
        fs::remove_all(tmp);
    }
}

// One failing start: how the server is launched, then the exit status, the stderr text and whether
// the version shows on stdout.
struct ExitCase {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> vars;
    bool use_env_flag;
    bool make_storage;
    int status;
    std::string stderr_has;
    bool banner;
};

// The wait before exit is shortened for these runs; that it is 5 s unless a
// test asks is checked beside the configuration.
constexpr int kExitWaitMs = 300;

// The parameter is an index into the table in the test body, not a case itself, because the
// settings there depend on a scratch database that exists only while the test runs.
class StartupFailure : public ::testing::TestWithParam<int> {
protected:
    // Set in the test's own environment, from which the server process inherits it, and removed
    // afterwards so that other tests keep the normal wait.
    void SetUp() override { ::setenv("TEST_EXIT_WAIT_MS", std::to_string(kExitWaitMs).c_str(), 1); }
    void TearDown() override { ::unsetenv("TEST_EXIT_WAIT_MS"); }
};

TEST_P(StartupFailure, ExitsWithStatusAndLine) {
    ScratchDb db;
    REQUIRE_PG(db);
    auto good = DbVars(db);
    auto down = good;
    // A port that was just found free has no database behind it, so the connection fails while all
    // other settings stay good.
    down["DB_PORT"] = std::to_string(testsupport::FreePort());
    auto short_key = good;
    short_key["DB_SECURE_ENCRYPT"] = "true";
    short_key["DB_SECURE_KEY"] = "short";
    // Each case spoils one thing and leaves the rest good, so the message can have only one cause.
    // The number of rows must match the range at the instantiation below.
    std::vector<ExitCase> cases = {
        {"no env file",
         {},
         good,
         false,
         true,
         1,
         "error load configuration file:  open .env",
         false},
        {"database down", {}, down, true, true, 1, "failed open connection to db:  ", false},
        {"storage missing",
         {},
         good,
         true,
         false,
         55,
         "Kami mendeteksi STORAGE_PATH pada file .env tidak diset dengan benar",
         true},
        {"column key too short",
         {},
         short_key,
         true,
         true,
         1,
         "error load configuration file:  ",
         false},
    };
    const auto& c = cases.at(static_cast<std::size_t>(GetParam()));
    SCOPED_TRACE(c.name);
    ServerProcess srv(c.vars, c.make_storage);
    // Taken before Start so that the wait before exit falls wholly inside the measured time. The
    // check is a lower bound only; a slow machine cannot fail it.
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(srv.Start(c.args, c.use_env_flag));
    EXPECT_EQ(srv.WaitExit(30), c.status);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kExitWaitMs));
    EXPECT_NE(srv.Stderr().find(c.stderr_has), std::string::npos) << srv.Stderr();
    // Compared in both directions: the version must show when storage is missing, and must not
    // when configuration or the database fails.
    EXPECT_EQ(srv.Stdout().find("4.6.3-KORVELA-RELEASE") != std::string::npos, c.banner);
}

// The end is exclusive, giving 0 to 3. A new row in the table is not run until this end is raised.
INSTANTIATE_TEST_SUITE_P(ServerStartup, StartupFailure, ::testing::Range(0, 4));

// No database or settings are given, so the arguments must be handled before either is needed.
// Start is false even for -h: the server ends with status 0 but never comes to listen.
TEST(ServerStartup, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string stderr_has;
    };
    std::vector<Case> cases = {
        {{"-bogus"}, 2, "flag provided but not defined: -bogus"},
        {{"-h"}, 0, "Lokasi file env"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ServerProcess srv({});
        EXPECT_FALSE(srv.Start(c.args, false));
        EXPECT_EQ(srv.WaitExit(10), c.status);
        EXPECT_NE(srv.Stderr().find(c.stderr_has), std::string::npos) << srv.Stderr();
    }
}

}  // namespace
