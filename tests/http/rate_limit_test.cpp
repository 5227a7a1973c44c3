// The rate limiter: its entries expire with their window, and behind a proxy
// a request without the proxy's header is counted by its own peer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "internal/http/app_impl.hpp"
#include "tests/support/raw_http.hpp"

namespace {

using namespace std::chrono_literals;

TEST(RateLimiter, EntriesGoWithTheirWindow) {
    web::RateLimiter lim(2, 60);
    for (int i = 0; i < 1000; ++i) {
        (void)lim.Hit("10.0.0." + std::to_string(i), 1000s);
    }
    EXPECT_EQ(lim.Size(), 1000u);
    auto busy = lim.Hit("10.0.0.1", 1030s);
    EXPECT_EQ(busy.remaining, 0) << "within the window the count holds";
    // Both windows of the others are over two windows later: swept.
    auto fresh = lim.Hit("10.0.0.1", 1000s + 60s + 60s + 30s);
    EXPECT_LE(lim.Size(), 2u);
    auto first = web::RateLimiter(2, 60).Hit("new", 1150s);
    EXPECT_EQ(fresh.remaining, first.remaining) << "a swept client starts as a new one";
    EXPECT_EQ(fresh.reset, first.reset);
    EXPECT_TRUE(fresh.allowed);
}

// The window slides: it holds the admitted requests of the last EXP seconds,
// and the reset is the time until the oldest of them leaves.
TEST(RateLimiter, SlidingWindowOfAdmittedRequests) {
    web::RateLimiter lim(3, 2);
    struct Case {
        std::chrono::milliseconds at;
        bool allowed;
        int remaining;
        long long reset;
    };
    const std::vector<Case> cases = {
        {0ms, true, 2, 2},      // counted: 0
        {100ms, true, 1, 2},    // 0, 100
        {200ms, true, 0, 2},    // 0, 100, 200: full until 0 leaves at 2000
        {1000ms, false, 0, 1},  // refused, and not counted
        {1900ms, false, 0, 1},  // 100 ms to go, rounded up
        {2000ms, true, 0, 1},   // 100, 200, 2000: 100 leaves at 2100
        {2050ms, false, 0, 1},  // refused
        {2300ms, true, 1, 2},   // 2000, 2300
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.count());
        auto v = lim.Hit("a", c.at);
        EXPECT_EQ(v.allowed, c.allowed);
        EXPECT_EQ(v.remaining, c.remaining);
        EXPECT_EQ(v.reset, c.reset);
        EXPECT_EQ(v.limit, 3);
    }
}

// A small in-process server with the limiter on.
web::Options LimitedOptions(int max, int exp_seconds) {
    web::Options opt;
    opt.network_threads = 1;
    opt.worker_threads = 2;
    opt.rate_limit = true;
    opt.rate_limit_max = max;
    opt.rate_limit_exp = exp_seconds;
    return opt;
}

// Over real connections: a client refused while its window is full is
// admitted once its counted requests have left, however often it retried.
// The window passes on a clock of the test's own.
TEST(RateLimiter, RefusedRetriesDoNotExtendTheWindow) {
    auto now = std::make_shared<std::atomic<long long>>(1'000'000);
    web::Options opt = LimitedOptions(3, 2);
    opt.rate_limit_clock = [now] { return std::chrono::milliseconds(now->load()); };
    web::App app(opt);
    app.Add("GET", "/ping", {}, [](web::Request&, web::Response& res) { res.Text(200, "pong"); });
    auto port = app.Start("127.0.0.1", "0");
    ASSERT_TRUE(port.has_value()) << port.error().message;
    auto get = [&] {
        testsupport::RawConn c(*port, 5);
        c.Send(testsupport::RequestHead("GET", "/ping", ""));
        return c.Read();
    };
    for (int i = 0; i < 3; ++i) {
        auto r = get();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.Header("x-ratelimit-remaining"), std::to_string(2 - i));
        EXPECT_EQ(r.Header("x-ratelimit-reset"), "2");
    }
    for (int i = 0; i < 2; ++i) {
        *now += 900;
        auto r = get();
        EXPECT_EQ(r.status, 429);
        EXPECT_EQ(r.Header("x-ratelimit-remaining"), "0");
        EXPECT_EQ(r.Header("retry-after"), i == 0 ? "2" : "1");
    }
    *now += 199;
    EXPECT_EQ(get().status, 429) << "a millisecond before the window has passed";
    *now += 1;
    EXPECT_EQ(get().status, 200);
    app.Stop();
}

TEST(RateLimiter, BehindAProxyWithoutItsHeaderCountsThePeer) {
    web::Options opt = LimitedOptions(2, 60);
    opt.behind_proxy = true;
    opt.proxy_ip_header = "X-Real-IP";
    web::App app(opt);
    app.Add("GET", "/ping", {}, [](web::Request&, web::Response& res) { res.Text(200, "pong"); });
    auto port = app.Start("127.0.0.1", "0");
    ASSERT_TRUE(port.has_value()) << port.error().message;
    auto get = [&](const std::string& source, const std::string& header) {
        testsupport::RawConn c(*port, 5, source);
        c.Send(testsupport::RequestHead("GET", "/ping", header));
        return c.Read().status;
    };
    struct Case {
        const char* name;
        std::string source, header;
        int status;
    };
    std::vector<Case> cases = {
        {"peer a, 1", "127.0.0.2", "", 200},
        {"peer a, 2", "127.0.0.2", "", 200},
        {"peer a, over", "127.0.0.2", "", 429},
        {"peer b has its own count", "127.0.0.3", "", 200},
        {"header counted by its address", "127.0.0.2", "X-Real-IP: 10.1.2.3\r\n", 200},
        {"same header address", "127.0.0.3", "X-Real-IP: 10.1.2.3\r\n", 200},
        {"that address over", "127.0.0.4", "X-Real-IP: 10.1.2.3\r\n", 429},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get(c.source, c.header), c.status);
    }
    app.Stop();
}

}  // namespace
