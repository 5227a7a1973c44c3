// Connection limits of the in-process server over real HTTP: the cap on open
// connections, the time a connection may stay silent, and running out of
// descriptors.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "internal/base/fiber.hpp"
#include "internal/http/web.hpp"
#include "tests/support/raw_http.hpp"

namespace {

using testsupport::RawConn;
using testsupport::RequestHead;

class ConnServer : public ::testing::Test {
protected:
    void Boot(web::Options opt) {
        opt.network_threads = 1;
        opt.worker_threads = 2;
        app_ = std::make_unique<web::App>(opt);
        app_->Add("GET", "/ping", {},
                  [](web::Request&, web::Response& res) { res.Text(200, "pong"); });
        // A sleep blocks its thread: it runs on the worker pool.
        app_->Add("GET", "/slow", {}, [](web::Request&, web::Response& res) {
            base::Blocking([] { std::this_thread::sleep_for(std::chrono::milliseconds(800)); });
            res.Text(200, "done");
        });
        app_->Add("GET", "/hold", {}, [](web::Request&, web::Response& res) {
            base::Blocking([] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
            res.Text(200, "held");
        });
        auto port = app_->Start("127.0.0.1", "0");
        ASSERT_TRUE(port.has_value()) << port.error().message;
        port_ = *port;
    }
    void TearDown() override {
        if (app_) {
            app_->Stop();
        }
    }
    static int Ping(RawConn& c) {
        if (!c.Send(RequestHead("GET", "/ping", ""))) {
            return 0;
        }
        return c.Read().status;
    }
    std::unique_ptr<web::App> app_;
    int port_ = 0;
};

// At the cap a newcomer takes the place of the connection that has waited
// longest for its next request; requests in flight are never cut, and with
// every place busy the newcomer is closed at once.
TEST_F(ConnServer, AtTheCapTheLongestIdleGivesWay) {
    web::Options opt;
    opt.max_connections = 3;
    Boot(opt);
    RawConn oldest(port_, 5);
    RawConn newer(port_, 5);
    RawConn busy(port_, 5);
    ASSERT_EQ(Ping(oldest), 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Ping(newer), 200);
    ASSERT_TRUE(busy.Send(RequestHead("GET", "/slow", "")));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    RawConn fresh(port_, 5);
    EXPECT_EQ(Ping(fresh), 200) << "a new client is served at the cap";
    EXPECT_TRUE(oldest.Closed()) << "the longest idle connection gave way";
    EXPECT_EQ(Ping(newer), 200) << "the others are served on";
    auto r = busy.Read();
    EXPECT_EQ(r.status, 200) << "a request in flight is never cut";
    EXPECT_EQ(r.body, "done");

    ASSERT_TRUE(newer.Send(RequestHead("GET", "/slow", "")));
    ASSERT_TRUE(busy.Send(RequestHead("GET", "/slow", "")));
    ASSERT_TRUE(fresh.Send(RequestHead("GET", "/slow", "")));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        RawConn over(port_, 5);
        ASSERT_TRUE(over.Connected()) << "accepted by the kernel";
        EXPECT_TRUE(over.Closed()) << "every place busy: closed without a request";
    }
    for (RawConn* c : {&newer, &busy, &fresh}) {
        EXPECT_EQ(c->Read().status, 200);
    }
}

// A connection must bring a whole request head soon after it opens; once
// over half the cap is in use, soon after its previous reply too.
TEST_F(ConnServer, SilentConnectionsGoAfterTheHeadTime) {
    web::Options opt;
    opt.max_connections = 6;
    opt.head_timeout = std::chrono::milliseconds(400);
    Boot(opt);
    using Clock = std::chrono::steady_clock;

    RawConn kept(port_, 5);
    ASSERT_EQ(Ping(kept), 200);
    {
        auto t0 = Clock::now();
        RawConn silent(port_, 5);
        RawConn dribbling(port_, 5);
        ASSERT_TRUE(dribbling.Send("GET /ping HTTP/1.1\r\n"));
        for (int i = 0; i < 8 && dribbling.Send("X"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(silent.Closed()) << "nothing sent";
        EXPECT_TRUE(dribbling.Closed()) << "a head that never ends";
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(Ping(kept), 200) << "under half the cap a kept-alive connection waits longer";

    // Three requests in flight put four of six places in use: the kept one
    // goes once it has waited the head time, while they still run.
    std::vector<std::unique_ptr<RawConn>> holds;
    for (int i = 0; i < 3; ++i) {
        holds.push_back(std::make_unique<RawConn>(port_, 10));
        ASSERT_TRUE(holds.back()->Send(RequestHead("GET", "/hold", "")));
    }
    auto t1 = Clock::now();
    EXPECT_TRUE(kept.Closed());
    EXPECT_LT(Clock::now() - t1, std::chrono::seconds(2)) << "before the first holds end";
    for (auto& h : holds) {
        EXPECT_EQ(h->Read().status, 200) << "requests in flight are never cut";
    }
}

int OpenDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr) {
        ++n;
    }
    closedir(d);
    return n;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(ConnServer, OutOfDescriptorsPausesAcceptAndRecovers) {
    Boot(web::Options{});
    RawConn open_before(port_, 5);
    ASSERT_EQ(Ping(open_before), 200);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) {
        fillers.push_back(fd);
    }
    close(fillers.back());  // room for the client's socket only
    fillers.pop_back();
    RawConn waiting(port_, 10);
    ASSERT_TRUE(waiting.Connected());
    ASSERT_TRUE(waiting.Send(RequestHead("GET", "/ping", "")));

    // The server cannot accept it now; it must neither spin nor stall.
    double cpu = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double spent = CpuSeconds() - cpu;
    EXPECT_LT(spent, 0.3) << "seconds of CPU in one second without descriptors";
    EXPECT_EQ(Ping(open_before), 200) << "an open connection is still served";

    for (int fd : fillers) {
        close(fd);
    }
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(waiting.Read().status, 200)
        << "the queued connection is served once descriptors free";
    std::printf("cpu while out of descriptors: %.3f s per s\n", spent);
}

TEST_F(ConnServer, ShutdownLetsRequestsInFlightFinish) {
    Boot(web::Options{});
    RawConn idle(port_, 5);
    ASSERT_EQ(Ping(idle), 200) << "an idle keep-alive connection does not hold the shutdown";
    RawConn busy(port_, 5);
    ASSERT_TRUE(busy.Send(RequestHead("GET", "/slow", "")));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto started = std::chrono::steady_clock::now();
    std::thread stopper([&] { app_->Shutdown(std::chrono::seconds(10)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RawConn late(port_, 2);
    EXPECT_FALSE(late.Connected()) << "no new connection once stopping";
    auto r = busy.Read();
    stopper.join();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "done");
    EXPECT_EQ(r.Header("connection"), "close");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
        << "the drain ends with the last request, not at the grace limit";
    app_.reset();
}

}  // namespace
