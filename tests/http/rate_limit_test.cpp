// The rate limiter: its entries expire with their window, and behind a proxy
// a request without the proxy's header is counted by its own peer.

#include <gtest/gtest.h>

#include "internal/http/app_impl.hpp"
#include "tests/support/raw_http.hpp"

namespace {

TEST(RateLimiter, EntriesGoWithTheirWindow) {
    web::RateLimiter lim(2, 60);
    for (int i = 0; i < 1000; ++i) {
        (void)lim.Hit("10.0.0." + std::to_string(i), 1000);
    }
    EXPECT_EQ(lim.Size(), 1000u);
    auto busy = lim.Hit("10.0.0.1", 1030);
    EXPECT_EQ(busy.remaining, 0) << "within the window the count holds";
    // Both windows of the others are over two windows later: swept.
    auto fresh = lim.Hit("10.0.0.1", 1000 + 60 + 60 + 30);
    EXPECT_LE(lim.Size(), 2u);
    auto first = web::RateLimiter(2, 60).Hit("new", 1150);
    EXPECT_EQ(fresh.remaining, first.remaining) << "a swept client starts as a new one";
    EXPECT_EQ(fresh.reset, first.reset);
    EXPECT_TRUE(fresh.allowed);
}

TEST(RateLimiter, BehindAProxyWithoutItsHeaderCountsThePeer) {
    web::Options opt;
    opt.network_threads = 1;
    opt.worker_threads = 2;
    opt.rate_limit = true;
    opt.rate_limit_max = 2;
    opt.rate_limit_exp = 60;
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
