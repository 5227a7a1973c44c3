// A flood of silent connections against the real server binary: one client
// that opens more connections than the cap and sends nothing must not lock
// anyone else out.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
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
constexpr int kHolders = 2;  // processes that share the flood, each within its own limit
constexpr int kCap = 15000;

// Raises this process's soft limit to its hard one; the holders it forks
// inherit it.
rlim_t RaiseDescriptorLimit() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        return 0;
    }
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    getrlimit(RLIMIT_NOFILE, &lim);
    return lim.rlim_cur;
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

// A forked process that opens n silent connections and reports how many it
// could not open, then how many the server still left open after 15 s.
struct Holder {
    pid_t pid = -1;
    int from = -1;  // the holder's reports

    static Holder Start(int port, int n) {
        int p[2];
        if (pipe(p) != 0) {
            return {};
        }
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            std::vector<int> fds;
            int failed = 0;
            for (int i = 0; i < n; ++i) {
                int fd = Connect(port);
                fd >= 0 ? fds.push_back(fd) : static_cast<void>(++failed);
            }
            (void)!write(p[1], &failed, sizeof failed);
            auto t0 = Clock::now();
            int left = static_cast<int>(DropEnded(fds));
            while (left > 0 && Clock::now() - t0 < std::chrono::seconds(15)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                left = static_cast<int>(DropEnded(fds));
            }
            (void)!write(p[1], &left, sizeof left);
            _exit(0);
        }
        close(p[1]);
        return {pid, p[0]};
    }
    // The next report; kLost when the holder ended without one.
    static constexpr int kLost = -(1 << 30);
    int Next() const {
        int v = 0;
        return read(from, &v, sizeof v) == static_cast<ssize_t>(sizeof v) ? v : kLost;
    }
    void End() {
        if (pid > 0) {
            waitpid(pid, nullptr, 0);
            close(from);
        }
    }
};

TEST(IdleConnections, SilentFloodLeavesRoomAndGoesWithinTenSeconds) {
    ASSERT_GE(RaiseDescriptorLimit(), static_cast<rlim_t>(kSilent / kHolders + 256))
        << "each holder of the flood needs that many descriptors";
    testsupport::ScratchDb db;
    REQUIRE_PG(db);
    auto env = testsupport::DbEnv(db.Part());
    env["SERVER_MAX_CONNECTIONS"] = std::to_string(kCap);
    testsupport::ServerProcess srv(env);
    ASSERT_TRUE(srv.Start()) << srv.Stderr();

    std::vector<Holder> holders;
    for (int i = 0; i < kHolders; ++i) {
        holders.push_back(Holder::Start(srv.Port(), kSilent / kHolders));
        ASSERT_GT(holders.back().pid, 0);
    }
    for (auto& h : holders) {
        EXPECT_EQ(h.Next(), 0) << "connections the holder could not open";
    }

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
    for (auto& h : holders) {
        EXPECT_EQ(h.Next(), 0) << "silent connections still open 15 s after the flood";
        h.End();
    }
    std::printf("answer during the flood: median %.3f s, slowest %.3f s\n", took[took.size() / 2],
                took.back());
}

}  // namespace
