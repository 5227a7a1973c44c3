// Requests on one network thread: a request that waits for the database (or
// for a pooled connection) gives the thread to other requests, and a handler
// that holds the thread is named by the watchdog.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "internal/base/fiber.hpp"
#include "internal/component/db_session.hpp"
#include "internal/http/web.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/raw_http.hpp"

namespace {

using testsupport::RawConn;
using testsupport::RequestHead;

int Get(int port, const std::string& path, std::string* body = nullptr) {
    RawConn c(port, 30);
    if (!c.Send(RequestHead("GET", path, ""))) {
        return 0;
    }
    auto r = c.Read();
    if (body != nullptr) {
        *body = r.body;
    }
    return r.status;
}

// The handler whole on the worker pool, outside any fiber.
web::Handler OnPool(web::Handler h) {
    return [h](web::Request& req, web::Response& res) { base::Blocking([&] { h(req, res); }); };
}

std::string Scalar(component::Pool& pool, const std::string& sql) {
    std::string out;
    auto st =
        component::Run(pool, base::Ctx::Background(), [&](component::Db& w) -> domain::Status {
            auto res = w.Exec(sql);
            out = res.empty() || res[0][0].IsNull() ? "" : std::string(res[0][0].View());
            return domain::Ok();
        });
    return st ? out : "error: " + st.error().message;
}

// The only pooled connection waits on a lock the test holds; a second request
// waits for that connection; a third needs no database. All three share one
// network thread, and the third is answered while the others wait.
TEST(Fibers, WaitingRequestsLeaveTheThreadToOthers) {
    testsupport::ScratchDb db;
    REQUIRE_PG(db);
    auto part = db.Part(1);
    auto pool = component::GetDatabaseConnection(part);
    ASSERT_TRUE(pool.has_value()) << pool.error().message;

    PGconn* holder = PQconnectdb(component::ConnectionInfo(part).c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, "SELECT pg_advisory_lock(4242)"));

    web::Options opt;
    opt.network_threads = 1;
    // Room at the gate for all three, so the second waits in the pool.
    opt.worker_threads = 4;
    web::App app(opt);
    std::shared_ptr<component::Pool> p = *pool;
    app.Add("GET", "/locked", {}, [p](web::Request&, web::Response& res) {
        res.Text(200, Scalar(*p, "SELECT 'locked' FROM pg_advisory_lock(4242)"));
    });
    app.Add("GET", "/count", {}, [p](web::Request&, web::Response& res) {
        res.Text(200, Scalar(*p, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"));
    });
    app.Add("GET", "/ping", {}, [](web::Request&, web::Response& res) { res.Text(200, "pong"); });
    auto port = app.Start("127.0.0.1", "0");
    ASSERT_TRUE(port.has_value()) << port.error().message;

    std::string locked_body, count_body;
    auto locked =
        std::async(std::launch::async, [&] { return Get(*port, "/locked", &locked_body); });
    // Until the lock is asked for, the pool's one connection may still be free.
    ASSERT_EQ(testsupport::AdvisoryLockWaiters(holder, 1), 1);
    auto count = std::async(std::launch::async, [&] { return Get(*port, "/count", &count_body); });

    std::string pong;
    EXPECT_EQ(Get(*port, "/ping", &pong), 200);
    EXPECT_EQ(pong, "pong");
    EXPECT_EQ(locked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(count.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    PQclear(PQexec(holder, "SELECT pg_advisory_unlock(4242)"));
    EXPECT_EQ(locked.get(), 200);
    EXPECT_EQ(locked_body, "locked");
    EXPECT_EQ(count.get(), 200);
    EXPECT_FALSE(count_body.empty());
    EXPECT_EQ(count_body.rfind("error", 0), std::string::npos) << count_body;
    PQfinish(holder);
    app.Stop();
}

// One pooled connection serves fibers on three network threads and the
// worker pool at once, so its socket keeps moving between event loops (and
// out of them); every request is answered on the same backend. A backend
// that dies while its connection sits idle is replaced, without a request
// left waiting on the dead socket.
TEST(Fibers, APooledConnectionMovesBetweenLoopsAndThePool) {
    testsupport::ScratchDb db;
    REQUIRE_PG(db);
    auto part = db.Part(1);
    auto pool = component::GetDatabaseConnection(part);
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    std::shared_ptr<component::Pool> p = *pool;

    web::Options opt;
    opt.network_threads = 3;
    opt.worker_threads = 4;
    web::App app(opt);
    auto pid = [p](web::Request&, web::Response& res) {
        res.Text(200, Scalar(*p, "SELECT pg_backend_pid()::text"));
    };
    app.Add("GET", "/pid", {}, pid);
    app.Add("GET", "/pid-pool", {}, OnPool(pid));
    auto port = app.Start("127.0.0.1", "0");
    ASSERT_TRUE(port.has_value()) << port.error().message;

    auto burst = [&] {
        std::vector<std::future<std::pair<int, std::string>>> calls;
        for (int i = 0; i < 48; ++i) {
            calls.push_back(std::async(std::launch::async, [&, i] {
                std::string body;
                int st = Get(*port, i % 3 == 2 ? "/pid-pool" : "/pid", &body);
                return std::make_pair(st, body);
            }));
        }
        std::set<std::string> pids;
        for (auto& c : calls) {
            auto [st, body] = c.get();
            EXPECT_EQ(st, 200) << body;
            pids.insert(body);
        }
        return pids;
    };
    auto first = burst();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.begin()->rfind("error", 0), std::string::npos) << *first.begin();

    PGconn* admin = PQconnectdb(component::ConnectionInfo(part).c_str());
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK);
    std::string kill = "SELECT pg_terminate_backend(" + *first.begin() + ")";
    PQclear(PQexec(admin, kill.c_str()));
    PQfinish(admin);
    // The dead connection fails at most the request that finds it.
    std::string body;
    int tries = 0;
    while (tries < 3 && (Get(*port, "/pid", &body) != 200 || body.rfind("error", 0) == 0)) {
        ++tries;
    }
    EXPECT_LT(tries, 3) << body;
    EXPECT_NE(body, *first.begin());
    auto second = burst();
    EXPECT_EQ(second, std::set<std::string>{body});
    app.Stop();
}

std::vector<std::string> Fields(const std::string& s) {
    std::vector<std::string> out(1);
    for (char ch : s) {
        if (ch == '|') {
            out.emplace_back();
        } else {
            out.back().push_back(ch);
        }
    }
    return out;
}

std::string ScalarIn(component::Pool& pool,
                     const base::Ctx& ctx,
                     const std::string& sql,
                     const std::string& arg) {
    std::string out;
    auto st = component::Run(pool, ctx, [&](component::Db& w) -> domain::Status {
        auto res = w.ExecParams(sql, arg);
        out = res.empty() || res[0][0].IsNull() ? "" : std::string(res[0][0].View());
        return domain::Ok();
    });
    return st ? out : "error: " + st.error().message;
}

// Steps of one call run together: their statements share one pooled
// connection while they are under way (so three steps at once see one
// backend, with two more connections free), and each fails on its own: a
// statement that fails leaves its siblings' results whole, on a network
// thread and on the worker pool alike. A connection that dies under them
// fails the steps still under way and is not handed out again.
TEST(Fibers, StepsOfOneCallShareAConnectionAndFailApart) {
    testsupport::ScratchDb db;
    REQUIRE_PG(db);
    auto pool = component::GetDatabaseConnection(db.Part(3));
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    std::shared_ptr<component::Pool> p = *pool;
    std::shared_ptr<domain::DbRepository> dbr = component::NewDbRepository(p);

    web::Options opt;
    opt.network_threads = 1;
    opt.worker_threads = 2;
    web::App app(opt);
    auto together = [p, dbr](web::Request& req, web::Response& res) {
        const base::Ctx ctx = dbr->Shared(base::Ctx::Background());
        const std::string middle = req.Query("kill") == "1"
                                       ? "SELECT $1 || pg_terminate_backend(pg_backend_pid())"
                                       : "SELECT $1 || (1 / 0)";
        std::string a, b, c, d;
        base::Together({
            [&] { a = ScalarIn(*p, ctx, "SELECT $1 || pg_backend_pid()", "a"); },
            [&] { b = ScalarIn(*p, ctx, middle, "b"); },
            [&] {
                c = ScalarIn(*p, ctx, "SELECT $1 || pg_backend_pid()", "c");
                d = ScalarIn(*p, ctx, "SELECT $1 || pg_backend_pid()", "d");
            },
        });
        res.Text(200, a + "|" + b + "|" + c + "|" + d);
    };
    app.Add("GET", "/together", {}, together);
    app.Add("GET", "/together-pool", {}, OnPool(together));
    auto port = app.Start("127.0.0.1", "0");
    ASSERT_TRUE(port.has_value()) << port.error().message;

    for (const std::string path : {"/together", "/together-pool", "/together"}) {
        SCOPED_TRACE(path);
        std::string body;
        ASSERT_EQ(Get(*port, path, &body), 200);
        std::vector<std::string> parts = Fields(body);
        ASSERT_EQ(parts.size(), 4u) << body;
        EXPECT_EQ(parts[0].substr(0, 1), "a") << body;
        const std::string backend = parts[0].substr(1);
        EXPECT_FALSE(backend.empty());
        EXPECT_EQ(parts[1].rfind("error: ", 0), 0u) << body;
        EXPECT_NE(parts[1].find("division by zero"), std::string::npos) << body;
        EXPECT_EQ(parts[2], "c" + backend) << body;
        EXPECT_EQ(parts[3], "d" + backend) << body;
    }

    std::string body;
    ASSERT_EQ(Get(*port, "/together?kill=1", &body), 200);
    std::vector<std::string> parts = Fields(body);
    ASSERT_EQ(parts.size(), 4u) << body;
    EXPECT_EQ(parts[1].rfind("error: ", 0), 0u) << body;
    EXPECT_EQ(parts[2].rfind("error: ", 0), 0u) << body;  // queued behind the death
    // The next call gets a live connection for every step.
    ASSERT_EQ(Get(*port, "/together", &body), 200);
    parts = Fields(body);
    ASSERT_EQ(parts.size(), 4u) << body;
    EXPECT_EQ(parts[0].substr(0, 1), "a") << body;
    EXPECT_EQ(parts[2], "c" + parts[0].substr(1)) << body;
    app.Stop();
}

// A server stopped while requests wait in the database (the steps of one
// call, and a transaction) unwinds their fibers instead of ending the
// process, and the pool they took connections from serves on.
TEST(Fibers, AServerStoppedUnderWaitingRequestsLeavesThePoolWhole) {
    testsupport::ScratchDb db;
    REQUIRE_PG(db);
    auto part = db.Part(3);
    auto pool = component::GetDatabaseConnection(part);
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    std::shared_ptr<component::Pool> p = *pool;
    std::shared_ptr<domain::DbRepository> dbr = component::NewDbRepository(p);

    PGconn* holder = PQconnectdb(component::ConnectionInfo(part).c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, "SELECT pg_advisory_lock(4343)"));
    std::future<int> waiting, in_tx;
    {
        web::Options opt;
        opt.network_threads = 1;
        opt.worker_threads = 2;
        web::App app(opt);
        app.Add("GET", "/wait", {}, [p, dbr](web::Request&, web::Response& res) {
            const base::Ctx ctx = dbr->Shared(base::Ctx::Background());
            std::string a, b;
            base::Together({
                [&] { a = ScalarIn(*p, ctx, "SELECT $1 || pg_advisory_lock(4343)", "a"); },
                [&] { b = ScalarIn(*p, ctx, "SELECT $1", "b"); },
            });
            res.Text(200, a + "|" + b);
        });
        app.Add("GET", "/tx", {}, [p, dbr](web::Request&, web::Response& res) {
            auto tx = dbr->Begin(base::Ctx::Background());
            if (!tx) {
                res.Text(500, tx.error().message);
                return;
            }
            auto st = component::Run(*p, **tx, [](component::Db& w) -> domain::Status {
                w.Exec("SELECT pg_advisory_lock(4343)");
                return domain::Ok();
            });
            res.Text(st ? 200 : 500, "");
        });
        auto port = app.Start("127.0.0.1", "0");
        ASSERT_TRUE(port.has_value()) << port.error().message;
        waiting = std::async(std::launch::async, [port] { return Get(*port, "/wait"); });
        in_tx = std::async(std::launch::async, [port] { return Get(*port, "/tx"); });
        ASSERT_EQ(testsupport::AdvisoryLockWaiters(holder, 2), 2);
        app.Stop();
    }
    // The loops' fibers are unwound as the server goes, and their
    // connections with them.
    EXPECT_NE(waiting.get(), 200);
    EXPECT_NE(in_tx.get(), 200);
    PQclear(PQexec(holder, "SELECT pg_advisory_unlock(4343)"));
    PQfinish(holder);
    EXPECT_EQ(Scalar(*p, "SELECT 'after'"), "after");
    EXPECT_EQ(ScalarIn(*p, dbr->Shared(base::Ctx::Background()), "SELECT $1", "shared"), "shared");
}

// A fiber unwound while its transaction is open and idle (it waits on
// another connection) leaves the transaction rolled back, and neither the
// process nor the pool is hurt: the rollback never waits in the unwinding
// fiber.
TEST(Fibers, AnUnwoundFiberRollsItsIdleTransactionBack) {
    testsupport::ScratchDb db;
    REQUIRE_PG(db);
    auto part = db.Part(2);
    auto pool = component::GetDatabaseConnection(part);
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    std::shared_ptr<component::Pool> p = *pool;
    std::shared_ptr<domain::DbRepository> dbr = component::NewDbRepository(p);

    PGconn* holder = PQconnectdb(component::ConnectionInfo(part).c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, "SELECT pg_advisory_lock(4344)"));
    std::future<int> in_tx;
    {
        web::Options opt;
        opt.network_threads = 1;
        opt.worker_threads = 2;
        web::App app(opt);
        app.Add("GET", "/tx", {}, [p, dbr](web::Request&, web::Response& res) {
            auto tx = dbr->Begin(base::Ctx::Background());
            if (!tx) {
                res.Text(500, tx.error().message);
                return;
            }
            auto st = component::Run(*p, **tx, [](component::Db& w) -> domain::Status {
                w.Exec("INSERT INTO role_menus (role_code, menu_code) VALUES ('T', 'unwound')");
                return domain::Ok();
            });
            // Waits on the other connection while the transaction is idle.
            std::string waited = Scalar(*p, "SELECT pg_advisory_lock(4344)");
            res.Text(st ? 200 : 500, waited);
        });
        auto port = app.Start("127.0.0.1", "0");
        ASSERT_TRUE(port.has_value()) << port.error().message;
        in_tx = std::async(std::launch::async, [port] { return Get(*port, "/tx"); });
        ASSERT_EQ(testsupport::AdvisoryLockWaiters(holder, 1), 1);
        app.Stop();
    }
    EXPECT_NE(in_tx.get(), 200);
    PQclear(PQexec(holder, "SELECT pg_advisory_unlock(4344)"));
    PQfinish(holder);
    EXPECT_EQ(Scalar(*p, "SELECT count(*) FROM role_menus WHERE menu_code = 'unwound'"), "0");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Scalar(*p, "SELECT 'after'"), "after");
    }
}

// The pool is made before the server and goes after it, as in the server's
// own start-up: a connection whose socket a network thread's loop watched
// is still used, and closed, once the loops are gone.
TEST(Fibers, APoolOutlivesTheServerItServed) {
    testsupport::ScratchDb db;
    REQUIRE_PG(db);
    auto pool = component::GetDatabaseConnection(db.Part(1));
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    std::shared_ptr<component::Pool> p = std::move(*pool);
    {
        web::Options opt;
        opt.network_threads = 1;
        opt.worker_threads = 2;
        web::App app(opt);
        app.Add("GET", "/one", {}, [p](web::Request&, web::Response& res) {
            res.Text(200, Scalar(*p, "SELECT 'one'"));
        });
        auto port = app.Start("127.0.0.1", "0");
        ASSERT_TRUE(port.has_value()) << port.error().message;
        std::string body;
        EXPECT_EQ(Get(*port, "/one", &body), 200);
        EXPECT_EQ(body, "one");
        app.Stop();
    }
    EXPECT_EQ(Scalar(*p, "SELECT 'after'"), "after");
    p.reset();  // the last owner: its connection closes here
}

// Spends about `ms` of its thread's CPU time.
void Spin(std::chrono::milliseconds ms) {
    auto cpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    };
    auto until = cpu() + ms;
    while (cpu() < until) {
    }
}

// A handler that keeps its network thread busy past the limit is named once
// by the wall-clock watchdog, and each of its stretches past the CPU limit
// by the thread's own check; the same work handed to the worker pool at its
// call, and a stretch under the limit, are named by neither.
TEST(Fibers, TheWatchdogNamesARouteThatHoldsItsThread) {
    std::mutex mu;
    std::vector<std::string> held, steps;
    web::Options opt;
    opt.network_threads = 1;
    opt.worker_threads = 1;
    opt.held_limit = std::chrono::milliseconds(100);
    opt.on_held = [&](const std::string& route) {
        std::lock_guard<std::mutex> lock(mu);
        held.push_back(route);
    };
    opt.step_cpu_limit = std::chrono::milliseconds(50);
    opt.on_step = [&](const std::string& route, std::chrono::microseconds cpu) {
        std::lock_guard<std::mutex> lock(mu);
        steps.push_back(route);
        EXPECT_GE(cpu, std::chrono::milliseconds(50)) << route;
    };
    web::App app(opt);
    app.Add("GET", "/spin", {}, [](web::Request&, web::Response& res) {
        Spin(std::chrono::milliseconds(400));
        base::Yield();  // a second stretch, as long as the first
        Spin(std::chrono::milliseconds(400));
        res.Text(200, "done");
    });
    app.Add("GET", "/spin-pool", {}, [](web::Request&, web::Response& res) {
        base::Blocking([] { Spin(std::chrono::milliseconds(400)); });
        res.Text(200, "done");
    });
    app.Add("GET", "/short", {}, [](web::Request&, web::Response& res) {
        Spin(std::chrono::milliseconds(5));
        res.Text(200, "done");
    });
    auto port = app.Start("127.0.0.1", "0");
    ASSERT_TRUE(port.has_value()) << port.error().message;

    EXPECT_EQ(Get(*port, "/spin-pool"), 200);
    EXPECT_EQ(Get(*port, "/short"), 200);
    EXPECT_EQ(Get(*port, "/spin"), 200);
    app.Stop();
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(held, (std::vector<std::string>{"GET /spin", "GET /spin"}));
    EXPECT_EQ(steps, (std::vector<std::string>{"GET /spin", "GET /spin"}));
}

// What a blocking call hands to the worker pool comes back to its fiber:
// its value, or the exception it threw; meanwhile the network thread serves
// other requests.
TEST(Fibers, ABlockingCallRunsOnThePoolAndCarriesItsOutcomeBack) {
    web::Options opt;
    opt.network_threads = 1;
    opt.worker_threads = 1;
    web::App app(opt);
    std::atomic<std::thread::id> net{}, pool{};
    base::Signal release;
    app.Add("GET", "/value", {}, [&](web::Request&, web::Response& res) {
        net = std::this_thread::get_id();
        std::string v = base::Blocking([&] {
            pool = std::this_thread::get_id();
            bool freed = release.Wait(std::chrono::steady_clock::now() + std::chrono::seconds(10));
            return std::string(freed ? "from the pool" : "never freed");
        });
        res.Text(200, v + (base::CurrentFiber() != nullptr ? " in a fiber" : ""));
    });
    app.Add("GET", "/throw", {}, [](web::Request&, web::Response& res) {
        try {
            base::Blocking([]() -> int { throw std::runtime_error("refused"); });
            res.Text(200, "not thrown");
        } catch (const std::runtime_error& e) {
            res.Text(200, e.what());
        }
    });
    // Served from memory: it takes no turn at the database gate, whose one
    // permit the parked request holds.
    app.Add(
        "GET", "/free", {},
        [&](web::Request&, web::Response& res) {
            release.Set();
            res.Text(200, "freed");
        },
        web::BodyClass::kJson, web::Work::kMemory);
    auto port = app.Start("127.0.0.1", "0");
    ASSERT_TRUE(port.has_value()) << port.error().message;

    // The blocked call waits for a request served on the same network thread.
    auto value = std::async(std::launch::async, [&] {
        std::string body;
        int st = Get(*port, "/value", &body);
        return std::make_pair(st, body);
    });
    while (pool.load() == std::thread::id{}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string body;
    EXPECT_EQ(Get(*port, "/free", &body), 200);
    auto [st, got] = value.get();
    EXPECT_EQ(st, 200);
    EXPECT_EQ(got, "from the pool in a fiber");
    EXPECT_NE(net.load(), pool.load());
    EXPECT_EQ(Get(*port, "/throw", &body), 200);
    EXPECT_EQ(body, "refused");
    app.Stop();
}

}  // namespace
