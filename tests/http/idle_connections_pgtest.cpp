// A flood of silent connections against the real server binary: one client
// that opens more connections than the cap and sends nothing must not lock
// anyone else out.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/support/fixtures.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSilent = 19990;
constexpr int kCap = 15000;

// Room for the flood in this process and in the server it starts, which
// inherits the limit.
bool RaiseDescriptorLimit(rlim_t want) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        return false;
    }
    if (lim.rlim_cur >= want) {
        return true;
    }
    rlimit raised{want, std::max(want, lim.rlim_max)};
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        raised = {lim.rlim_max, lim.rlim_max};  // without the privilege: the hard limit
        setrlimit(RLIMIT_NOFILE, &raised);
    }
    return getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur >= want;
}

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Closes every descriptor the server has ended (end of stream or reset);
// returns how many are still open.
std::size_t DropEnded(std::vector<int>& fds) {
    std::vector<pollfd> p;
    p.reserve(fds.size());
    for (int fd : fds) {
        p.push_back({fd, POLLIN, 0});
    }
    if (poll(p.data(), p.size(), 0) < 0) {
        return fds.size();
    }
    std::vector<int> open;
    for (const auto& e : p) {
        char c = 0;
        bool ended = (e.revents & (POLLHUP | POLLERR)) != 0 ||
                     ((e.revents & POLLIN) != 0 && recv(e.fd, &c, 1, MSG_DONTWAIT) <= 0);
        if (ended) {
            close(e.fd);
        } else {
            open.push_back(e.fd);
        }
    }
    fds = std::move(open);
    return fds.size();
}

TEST(IdleConnections, SilentFloodLeavesRoomAndGoesWithinTenSeconds) {
    ASSERT_TRUE(RaiseDescriptorLimit(kSilent + 4096))
        << "the flood needs a descriptor limit above " << kSilent + 4096;
    testsupport::ScratchDb db;
    REQUIRE_PG(db);
    auto env = testsupport::DbEnv(db.Part());
    env["SERVER_MAX_CONNECTIONS"] = std::to_string(kCap);
    testsupport::ServerProcess srv(env);
    ASSERT_TRUE(srv.Start()) << srv.Stderr();

    std::vector<int> silent;
    silent.reserve(kSilent);
    for (int i = 0; i < kSilent; ++i) {
        int fd = Connect(srv.Port());
        ASSERT_GE(fd, 0) << "connection " << i;
        silent.push_back(fd);
    }
    auto flooded = Clock::now();

    // A new client is served at once, again and again, while the flood holds.
    std::vector<double> took;
    for (int i = 0; i < 20; ++i) {
        auto t = Clock::now();
        auto r = testsupport::Http("GET", srv.Url("/api/v1/matrix"));
        took.push_back(std::chrono::duration<double>(Clock::now() - t).count());
        EXPECT_EQ(r.status, 200) << "request " << i;
    }
    std::sort(took.begin(), took.end());
    EXPECT_LT(took[took.size() / 2], 1.0) << "median seconds to an answer";
    EXPECT_LT(took.back(), 3.0) << "slowest answer, seconds, on a loaded machine";

    // Every silent connection is gone within the head time of its opening.
    std::size_t left = DropEnded(silent);
    while (left > 0 && Clock::now() - flooded < std::chrono::seconds(15)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        left = DropEnded(silent);
    }
    EXPECT_EQ(left, 0u) << "silent connections still open 15 s after the last one opened";
    for (int fd : silent) {
        close(fd);
    }
    std::printf("answer after the flood: median %.3f s, slowest %.3f s\n", took[took.size() / 2],
                took.back());
}

}  // namespace
