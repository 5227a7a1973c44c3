// Closed-loop load for bench/exam-entry: a list of requests, one per
// participant, is split into as many contiguous slices as there are
// clients (a room each); every client sends its slice one request after the
// other over one keep-alive connection, the next as soon as the last reply
// is in. Prints one JSON line: requests, failures by kind, connections
// lost, the wall time from the go to the last reply, the replies and the
// time while every client was still busy, p50, p99 and the slowest reply,
// and this process's own CPU over the run.
//
// The rate to hold against a reference's is the one while every client is
// busy: towards the end of a fixed list fewer and fewer clients are left,
// while pgbench keeps all of its own busy for its whole run.
//
//   exam_entry_load --port P --requests FILE --clients N [--host 127.0.0.1]
//                   [--ready FILE] [--go FILE] [--take KEY --out FILE]
//                   [--expect TEXT]...
//
// FILE lines: METHOD PATH TOKEN BODY, with "-" for no token and no body
// (the body is the rest of the line). Every client connects first; then
// --ready is written and, once the --go file appears, the clients start
// together, so the caller samples the server over the run alone and the
// connections' set-up is not timed. --take writes the string KEY of each
// reply, one line per request in the file's order, to --out. A reply
// counts as failed unless it is a 200 holding each --expect exactly once.
//
// A request is timed from its send to the kernel's receive stamp of its
// reply's last bytes. Nothing is ever sent twice: a connection the server
// closes ends its client and is reported, so a retry never hides in a
// latency, and the caller refuses a run with any failure.
#include <algorithm>
#include <boost/asio.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/load_common.hpp"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t kBuffer = 1 << 16;
constexpr std::size_t kKeptBody = 512;

struct Options {
    std::string host = "127.0.0.1";
    unsigned short port = 0;
    std::string requests, ready, go, take, out;
    std::vector<std::string> expect;
    int clients = 0;
};

struct Run {
    std::vector<std::string> wire;   // each request as sent
    std::vector<std::string> taken;  // --take's value of each reply
    std::vector<float> ms;
    std::vector<double> stamps;  // each reply's receive stamp
    double first_done = 0;       // when the first client had no request left
    long fail = 0, lost = 0, unsent = 0;
    std::string lost_why;
    std::map<std::string, long> codes;
    double last_reply = 0;  // wall clock
    char buf[kBuffer];
};

// How many times needle occurs in hay, without overlaps.
std::size_t Occurrences(std::string_view hay, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = hay.find(needle); at != std::string_view::npos;
         at = hay.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

class Client {
public:
    Client(asio::io_context& io, Run& run, const Options& o, std::size_t from, std::size_t to)
        : run_(run), o_(o), sock_(io), next_(from), end_(to) {}

    void Connect(const tcp::endpoint& ep, std::function<void()> done) {
        sock_.async_connect(ep, [this, done = std::move(done)](const error_code& ec) {
            if (ec) {
                Lose(ec.message(), "connect");
            } else {
                bench::PrepareSocket(sock_);
            }
            done();
        });
    }

    void Start() {
        if (!lost_) {
            SendNext();
        }
    }

private:
    void SendNext() {
        if (next_ >= end_) {
            Close();
            return;
        }
        const std::string& req = run_.wire[next_];
        const bool keep = !o_.take.empty() || !o_.expect.empty();
        reply_.Reset(keep);
        sent_ = bench::WallNow();
        // A request fits the empty send buffer of a keep-alive connection;
        // the asynchronous write only takes what is left over.
        ssize_t n = ::send(sock_.native_handle(), req.data(), req.size(), MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(req.size())) {
            WaitRead();
            return;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            Lose(std::strerror(errno), "write");
            return;
        }
        std::size_t done = n < 0 ? 0 : static_cast<std::size_t>(n);
        asio::async_write(sock_, asio::buffer(req.data() + done, req.size() - done),
                          [this](const error_code& ec, std::size_t) {
                              if (ec) {
                                  Lose(ec.message(), "write");
                                  return;
                              }
                              WaitRead();
                          });
    }

    void WaitRead() {
        sock_.async_wait(tcp::socket::wait_read, [this](const error_code& ec) {
            if (ec) {
                Lose(ec.message(), "wait");
                return;
            }
            OnReadable();
        });
    }

    void OnReadable() {
        while (true) {
            double received = 0;
            ssize_t n = bench::RecvStamped(sock_.native_handle(), run_.buf, kBuffer, received);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                WaitRead();
                return;
            }
            if (n <= 0) {
                Lose(n == 0 ? "closed by the server" : std::strerror(errno), "read");
                return;
            }
            if (reply_.Feed(run_.buf, static_cast<std::size_t>(n))) {
                if (reply_.Chunked()) {
                    Lose("chunked reply", "read");
                    return;
                }
                OnReply(received > 0 ? received : bench::WallNow());
                return;
            }
        }
    }

    void OnReply(double received) {
        // Never below zero: the two stamps come from the same clock, read in
        // different places.
        run_.ms.push_back(static_cast<float>(std::max(0.0, received - sent_) * 1000));
        run_.last_reply = std::max(run_.last_reply, received);
        run_.stamps.push_back(received);
        const std::string& body = reply_.Kept();
        bool ok = reply_.Status() == 200 &&
                  std::all_of(o_.expect.begin(), o_.expect.end(),
                              [&](const std::string& e) { return Occurrences(body, e) == 1; });
        if (!ok) {
            ++run_.fail;
            ++run_.codes[bench::Why(reply_.Status(), std::string_view(body).substr(0, kKeptBody))];
        } else if (!o_.take.empty()) {
            run_.taken[next_] = bench::JsonField(body, o_.take);
        }
        ++next_;
        if (next_ >= end_ && (run_.first_done == 0 || received < run_.first_done)) {
            run_.first_done = received;
        }
        SendNext();
    }

    void Lose(const std::string& why, const char* what) {
        if (lost_) {
            return;
        }
        lost_ = true;
        ++run_.lost;
        run_.lost_why = std::string(what) + ": " + why;
        run_.unsent += static_cast<long>(end_ - next_);
        Close();
    }

    void Close() {
        error_code ig;
        sock_.close(ig);
    }

    Run& run_;
    const Options& o_;
    tcp::socket sock_;
    std::size_t next_, end_;
    double sent_ = 0;  // wall clock
    bench::ReplyReader reply_;
    bool lost_ = false;
};

bool ParseArgs(int argc, char** argv, Options& o) {
    using bench::Set;
    return bench::ParseFlags(argc, argv,
                             {{"--host", Set(o.host)},
                              {"--port", Set(o.port)},
                              {"--requests", Set(o.requests)},
                              {"--clients", Set(o.clients)},
                              {"--ready", Set(o.ready)},
                              {"--go", Set(o.go)},
                              {"--take", Set(o.take)},
                              {"--out", Set(o.out)},
                              {"--expect", Set(o.expect)}}) &&
           o.port != 0 && !o.requests.empty() && o.clients > 0 && o.take.empty() == o.out.empty();
}

// METHOD PATH TOKEN BODY as the bytes of one request.
bool Wire(const std::string& line, std::string& out) {
    auto a = line.find(' ');
    auto b = a == std::string::npos ? a : line.find(' ', a + 1);
    auto c = b == std::string::npos ? b : line.find(' ', b + 1);
    if (c == std::string::npos) {
        return false;
    }
    std::string method = line.substr(0, a), path = line.substr(a + 1, b - a - 1);
    std::string token = line.substr(b + 1, c - b - 1), body = line.substr(c + 1);
    if (body == "-") {
        body.clear();
    }
    out = method + " " + path + " HTTP/1.1\r\nHost: exam\r\n";
    if (token != "-") {
        out += "Authorization: Bearer " + token + "\r\n";
    }
    if (!body.empty()) {
        out += "Content-Type: application/json\r\n";
    }
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::cerr << "usage: exam_entry_load --port P --requests FILE --clients N [--ready FILE] "
                     "[--go FILE] [--take KEY --out FILE] [--expect TEXT] [--host H]\n";
        return 2;
    }
    auto run = std::make_unique<Run>();
    {
        std::ifstream in(o.requests);
        std::string line, wire;
        while (std::getline(in, line)) {
            if (!Wire(line, wire)) {
                std::cerr << "exam_entry_load: not METHOD PATH TOKEN BODY: " << line << "\n";
                return 2;
            }
            run->wire.push_back(wire);
        }
    }
    const std::size_t total = run->wire.size();
    if (total == 0 || static_cast<std::size_t>(o.clients) > total) {
        std::cerr << "exam_entry_load: " << total << " requests for " << o.clients << " clients\n";
        return 2;
    }
    run->taken.resize(total);
    run->ms.reserve(total);
    run->stamps.reserve(total);

    // One thread: a reply takes one wake-up, one read and one send here,
    // far less than the server spends on it.
    asio::io_context io(1);
    tcp::endpoint ep(asio::ip::make_address(o.host), o.port);
    std::vector<std::unique_ptr<Client>> clients;
    std::size_t settled = 0;
    for (int k = 0; k < o.clients; ++k) {
        clients.push_back(std::make_unique<Client>(io, *run, o, total * k / o.clients,
                                                   total * (k + 1) / o.clients));
        clients.back()->Connect(ep, [&settled] { ++settled; });
    }
    while (settled < clients.size() && io.run_one() > 0) {
    }
    bench::Touch(o.ready);
    const double limit = bench::Now() + 600;
    while (!o.go.empty() && !bench::Exists(o.go)) {
        if (bench::Now() > limit) {
            std::cerr << "exam_entry_load: no " << o.go << " after 600 s\n";
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double cpu0 = bench::CpuSeconds();
    const double start = bench::WallNow();
    io.restart();
    for (auto& c : clients) {
        c->Start();
    }
    io.run();
    const double cpu = bench::CpuSeconds() - cpu0;
    const double wall = std::max(1e-9, (run->last_reply > 0 ? run->last_reply : start) - start);

    if (!o.out.empty()) {
        std::ofstream out(o.out);
        for (const auto& t : run->taken) {
            out << t << "\n";
        }
    }
    const std::size_t n = run->ms.size();
    const double first_done = run->first_done > 0 ? run->first_done : start + wall;
    const auto busy_n = std::count_if(run->stamps.begin(), run->stamps.end(),
                                      [&](double t) { return t <= first_done; });
    std::vector<float>& ms = run->ms;
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "{\"n\":%zu,\"fail\":%ld,\"lost\":%ld,\"unsent\":%ld,\"wall_s\":%.6f,"
                  "\"busy_n\":%ld,\"busy_s\":%.6f,"
                  "\"p50\":%.3f,\"p99\":%.3f,\"max\":%.3f,\"cpu_s\":%.6f,\"clients\":%d,",
                  n, run->fail, run->lost, run->unsent, wall, static_cast<long>(busy_n),
                  std::max(1e-9, first_done - start), bench::Pct(ms, 50), bench::Pct(ms, 99),
                  ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), cpu, o.clients);
    std::string out = buf;
    out += "\"lost_why\":" + bench::JsonString(run->lost_why) + ",\"codes\":{";
    bool first = true;
    for (auto& [k, v] : run->codes) {
        out += (first ? "" : ",") + bench::JsonString(k) + ":" + std::to_string(v);
        first = false;
    }
    out += "}}";
    std::cout << out << std::endl;
    return 0;
}
