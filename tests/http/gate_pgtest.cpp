// Requests waiting for the database behind the server's gate: the order in
// which they are let in, and those turned away once the queue stands.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "dto/auth.hpp"
#include "internal/component/db_session.hpp"
#include "internal/http/web.hpp"
#include "tests/support/manual_clock.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/raw_http.hpp"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testsupport::RawConn;
using testsupport::RequestHead;

struct Reply {
    int status = 0;
    std::string body;
};

Reply Get(int port, const std::string& path) {
    RawConn c(port, 30);
    if (!c.Send(RequestHead("GET", path, ""))) {
        return {};
    }
    auto r = c.Read();
    return {r.status, r.body};
}

// A server whose gate lets one request in at a time, on a clock the test
// moves. /locked holds that
// place on a lock the test keeps; /a, /b, /c and the urgent /u each run one
// statement under their route's limit and note the order they were served
// in, or answer 500 with the error, as a route does at its time limit.
class GateTest : public ::testing::Test {
protected:
    void Open(milliseconds interval, milliseconds shed_after) {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        auto part = db_.Part(2);
        auto pool = component::GetDatabaseConnection(part);
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        pool_ = *pool;
        holder_ = PQconnectdb(component::ConnectionInfo(part).c_str());
        ASSERT_EQ(PQstatus(holder_), CONNECTION_OK);
        PQclear(PQexec(holder_, "SELECT pg_advisory_lock(4343)"));

        web::Options opt;
        opt.worker_threads = 2;
        opt.db_requests = 1;
        opt.queue = {interval, shed_after};
        opt.queue_clock = clock_;
        app_ = std::make_unique<web::App>(opt);
        auto statement = [this](std::string name, std::string sql) {
            return [this, name, sql](web::Request& req, web::Response& res) {
                const std::string who = req.ctx.peserta ? name + "-" + req.ctx.peserta->id : name;
                auto st = component::Run(*pool_, req.Limit(std::chrono::seconds(15)),
                                         [&](component::Db& w) -> domain::Status {
                                             w.Exec(sql);
                                             return domain::Ok();
                                         });
                if (!st) {
                    res.Text(500, st.error().message);
                    return;
                }
                std::lock_guard<std::mutex> lock(mu_);
                order_.push_back(who);
                res.Text(200, who);
            };
        };
        app_->Add("GET", "/locked", {}, statement("locked", "SELECT pg_advisory_xact_lock(4343)"));
        for (const char* name : {"a", "b", "c", "u"}) {
            app_->Add("GET", std::string("/") + name, {}, statement(name, "SELECT 1"));
        }
        app_->MarkUrgent("GET", "/u");
        // A paper read: its guard says whose it is, and only a participant
        // whose time is over goes first.
        auto sign_in = [](web::Request& req, web::Response&) {
            auto p = std::make_shared<dto::PesertaData>();
            p->id = req.Query("who");
            req.ctx.peserta = std::move(p);
            return true;
        };
        app_->Add("GET", "/poll", {sign_in}, statement("poll", "SELECT 1"));
        app_->MarkUrgent("GET", "/poll", [](const web::Request& req) {
            return req.ctx.peserta && req.ctx.peserta->id == "over";
        });
        auto port = app_->Start("127.0.0.1", "0");
        ASSERT_TRUE(port.has_value()) << port.error().message;
        port_ = *port;
        locked_ = std::async(std::launch::async, [this] { return Get(port_, "/locked"); });
        ASSERT_EQ(testsupport::AdvisoryLockWaiters(holder_, 1), 1);
    }
    // Sent once those sent before it wait at the gate, so that the order of
    // arrival is known.
    std::future<Reply> Send(const std::string& path) {
        const std::size_t before = app_->DbWaiting();
        auto f = std::async(std::launch::async, [this, path] { return Get(port_, path); });
        for (int i = 0; i < 5000 && app_->DbWaiting() <= before; ++i) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        EXPECT_GT(app_->DbWaiting(), before) << path << " never came to the gate";
        return f;
    }
    void Release() { PQclear(PQexec(holder_, "SELECT pg_advisory_unlock(4343)")); }
    void TearDown() override {
        if (app_) {
            app_->Stop();
        }
        if (holder_ != nullptr) {
            PQfinish(holder_);
        }
    }

    std::shared_ptr<testsupport::ManualClock> clock_ = std::make_shared<testsupport::ManualClock>();
    testsupport::ScratchDb db_;
    std::shared_ptr<component::Pool> pool_;
    PGconn* holder_ = nullptr;
    std::unique_ptr<web::App> app_;
    int port_ = 0;
    std::future<Reply> locked_;
    std::mutex mu_;
    std::vector<std::string> order_;
};

// A burst is let in in arrival order; a queue that stands lets the newest in
// first. An urgent request goes first either way, and so does a paper read
// whose time is over, after those that came before it.
TEST_F(GateTest, LetsInInTurnUntilTheQueueStandsThenNewestFirst) {
    struct Case {
        const char* name;
        milliseconds interval;
        std::vector<std::string> want;
    };
    std::vector<Case> cases = {
        {"a burst", std::chrono::hours(1), {"locked", "u", "poll-over", "a", "b", "c"}},
        {"a standing queue", seconds(10), {"locked", "u", "poll-over", "c", "b", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.interval, std::chrono::hours(1));
        if (HasFatalFailure()) {
            return;
        }
        // The first waits past the interval before the others come.
        auto a = Send("/a");
        clock_->Advance(seconds(15));
        auto b = Send("/b");
        auto u = Send("/u");
        auto cc = Send("/c");
        auto over = Send("/poll?who=over");
        Release();
        for (auto* f : {&locked_, &a, &b, &u, &cc, &over}) {
            EXPECT_EQ(f->get().status, 200);
        }
        EXPECT_EQ(order_, c.want);
        TearDown();
        app_.reset();
        holder_ = nullptr;
        order_.clear();
    }
}

// Once the queue stands, a fresh request that has waited the shedding time
// is answered at once as at its time limit, long before that limit, without
// a statement; the request inside keeps its place, and an urgent one waits
// for its turn and is served.
TEST_F(GateTest, AStandingQueueTurnsAwayFreshRequestsNotUrgentOnes) {
    Open(seconds(1), seconds(30));
    ASSERT_FALSE(HasFatalFailure());
    auto fresh = Send("/a");
    auto u = Send("/u");
    clock_->Advance(seconds(30) - milliseconds(1));
    EXPECT_EQ(fresh.wait_for(milliseconds(50)), std::future_status::timeout);
    clock_->Advance(milliseconds(1));
    Reply turned = fresh.get();
    EXPECT_EQ(turned.status, 500);
    EXPECT_EQ(turned.body, "context deadline exceeded");
    // Well past the shedding time the urgent request still waits.
    clock_->Advance(std::chrono::hours(1));
    EXPECT_EQ(u.wait_for(milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(app_->DbWaiting(), 1u);
    EXPECT_EQ(locked_.wait_for(milliseconds(0)), std::future_status::timeout);
    Release();
    EXPECT_EQ(locked_.get().status, 200);
    EXPECT_EQ(u.get().status, 200);
    EXPECT_EQ(order_, (std::vector<std::string>{"locked", "u"}));
}

// A paper read that finishes its attempt is never turned away for the
// queue's sake: it waits for its turn, while the read of a participant whose
// time runs on is answered at once as at its time limit.
TEST_F(GateTest, APaperReadWhoseTimeIsOverIsNotTurnedAway) {
    Open(seconds(1), seconds(30));
    ASSERT_FALSE(HasFatalFailure());
    auto running = Send("/poll?who=running");
    auto over = Send("/poll?who=over");
    clock_->Advance(seconds(30));
    Reply turned = running.get();
    EXPECT_EQ(turned.status, 500);
    EXPECT_EQ(turned.body, "context deadline exceeded");
    clock_->Advance(std::chrono::hours(1));
    EXPECT_EQ(over.wait_for(milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(app_->DbWaiting(), 1u);
    Release();
    EXPECT_EQ(locked_.get().status, 200);
    Reply served = over.get();
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, "poll-over");
    EXPECT_EQ(order_, (std::vector<std::string>{"locked", "poll-over"}));
}

}  // namespace
