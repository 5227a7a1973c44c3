// Paced exam load for bench/exam: each participant polls delta every 5 s and
// submits an answer every 10 s over its own keep-alive connection (as a
// browser does), then, once told the time is over, sends one last poll
// within the finish window. Prints one JSON line: per-route count, p50, p99
// and failures, failed replies by kind, connections lost, the finish burst
// and this process's own CPU over the run.
//
//   exam_load --port P --participants FILE --seconds S [--host 127.0.0.1]
//             [--window 10] [--go FILE] [--started FILE] [--idle FILE]
//             [--only delta|submit] [--threads 2] [--pace 1] [--acks FILE]
//             [--finish-limit 120] [--locks FILE] [--lock-pairs 2]
//
// --pace F polls every 5/F s and answers every 10/F s. Each answer of a
// participant names the next of its question's five options, and --acks
// writes, per slot, the last option the server acknowledged and the options
// sent after it, so the caller can check that no acknowledged answer was
// lost. As a front end does, a participant whose finishing poll fails with
// the server's time limit polls again at its next turn, until
// --finish-limit seconds after the time was set over.
//
// --locks FILE (one line: staff_token bank_id secret) adds a side load over
// the paced run: a staff user locks the bank with the secret and unlocks it
// again, --lock-pairs pairs a second spread evenly, on a connection of its
// own, and the report gains their count, p50, p99 and failures.
//
// FILE lines: token slot_id option_id. Without --only the run ends with the
// finishing polls, sent once the --go file appears. --started is written
// when the paced run begins and --idle when every participant has stopped
// and has no call in flight, so the caller can sample the server over
// exactly the same window.
//
// The client must cost far less than the server it measures, at tens of
// thousands of connections, and on a virtual machine a system call or a
// thread wake-up costs several microseconds. So each thread wakes on a
// fixed tick, sends what is due and takes every reply that has come in with
// one non-blocking poll of its own io_context: a couple of calls per request
// and no wake-up per reply. A reply's time is when the kernel received it
// (SO_TIMESTAMPNS), not when the tick took it, so the latency is exact.
#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/load_common.hpp"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

using bench::CpuSeconds;
using bench::Exists;
using bench::JsonString;
using bench::Now;
using bench::Pct;
using bench::Touch;
using bench::WallNow;
using bench::Why;

enum Route { kDelta = 0, kSubmit = 1, kFinish = 2 };
constexpr const char* kRouteName[] = {"delta", "submit", "finish"};
constexpr std::size_t kKeptBody = 512;
constexpr int kConnectsInFlight = 64;
constexpr auto kTick = std::chrono::milliseconds(5);

struct Options {
    std::string host = "127.0.0.1";
    unsigned short port = 0;
    std::string participants, go, started, idle, only, acks, locks;
    double seconds = 0, window = 10, pace = 1, finish_limit = 120, lock_pairs = 2;
    int threads = 2;
};
constexpr int kOptions = 5;

// What the main thread tells the workers: the paced run's bounds, then
// when the time was set over, then that they may stop.
enum Phase { kConnecting = 0, kPacing = 1, kGo = 2, kQuit = 3 };
std::atomic<int> g_phase{kConnecting};
double g_start = 0, g_end = 0, g_go_at = 0;  // published by g_phase's release store
std::atomic<int> g_settled{0};               // connected or failed to connect
std::atomic<int> g_idle{0};                  // stopped pacing (or lost) with nothing in flight

struct Stats {
    std::vector<float> ms[3];
    std::vector<float> ok_ms;  // the paced run's successful replies
    long fail[3] = {0, 0, 0};
    long finish_retries = 0;
    long finished = 0;  // finishing polls answered with the finished paper
    long lost = 0;
    long reconnects = 0;  // stale keep-alive connections opened again, as a browser does
    std::string lost_why;
    std::map<std::string, long> codes;
    double last_finish = 0;    // steady clock, seconds: the last finishing poll's reply
    double last_finished = 0;  // the last finishing poll answered with the finished paper
};

class Worker;

class Participant {
public:
    Participant(Worker& w,
                std::size_t idx,
                std::string token,
                const std::string& slot,
                const std::string& option);
    void Connect(const tcp::endpoint& ep, std::function<void()> done);
    void Begin(double start, double end, bool deltas, bool submits);
    bool ScheduleFinish(double at);
    void Due();
    void Close() {
        error_code ec;
        sock_.close(ec);
    }
    // "slot acked mask": the last option acknowledged (0: none) and the
    // options sent since (bit k-1 for option k).
    std::string AckLine() const {
        return slot_ + " " + std::to_string(acked_) + " " + std::to_string(sent_since_);
    }

private:
    double DeltaEvery() const;
    double SubmitEvery() const;
    void Schedule();
    void Send(Route r);
    void Transmit();
    bool Stale(int err) const;
    void Reconnect();
    void Lost(int err, const char* what);
    void WaitRead();
    void OnReadable();
    void OnReply(double received);
    void Lose(const error_code& ec, const char* what);
    void Stop();

    Worker& w_;
    std::size_t idx_;
    tcp::socket sock_;
    std::string slot_;
    std::string delta_req_, submit_req_[kOptions];
    int option_ = 0;      // the option of the answer in flight, 1..5
    int acked_ = 0;       // the last option acknowledged
    int sent_since_ = 0;  // options sent since, acknowledged or not
    double next_delta_ = 0, next_submit_ = 0, end_ = 0;
    bool finishing_ = false;
    Route route_ = kDelta;
    double sent_ = 0;  // wall clock
    bench::ReplyReader reply_;
    bool waiting_ = false, lost_ = false, stopped_ = false;
    bool retried_ = false;  // this request was sent again on a new connection
};

class Worker {
public:
    Worker(std::uint64_t seed, const Options& o) : io(1), o_(o), rng_(seed) {}
    asio::io_context io;  // run by one thread only, which lets Asio skip its locking
    Stats stats;
    std::vector<std::unique_ptr<Participant>> ps;
    double Uniform(double hi) { return std::uniform_real_distribution<double>(0, hi)(rng_); }
    char* Buffer() { return buf_; }
    static constexpr std::size_t kBuffer = 1 << 16;
    void At(double t, std::size_t idx) { due_.emplace(t, idx); }
    void Finished() { --finishing_; }
    const tcp::endpoint& Endpoint() const { return ep_; }
    double Pace() const { return o_.pace; }
    double FinishLimit() const { return o_.finish_limit; }

    // The thread's whole life: connect, pace, finish, on the tick. The
    // threads' ticks are staggered, so the server sees the sends of the
    // whole client in batches a fraction of a tick apart.
    void Loop(const tcp::endpoint& ep, Clock::duration offset) {
        ep_ = ep;
        auto guard = asio::make_work_guard(io);
        for (int i = 0; i < kConnectsInFlight; ++i) {
            ConnectNext(ep);
        }
        int seen = kConnecting;
        auto tick = Clock::now() + offset;
        while (true) {
            io.poll();
            const int phase = g_phase.load(std::memory_order_acquire);
            if (phase >= kPacing && seen < kPacing) {
                for (auto& p : ps) {
                    p->Begin(g_start, g_end, o_.only != "submit", o_.only != "delta");
                }
                seen = kPacing;
            }
            if (phase >= kGo && seen < kGo) {
                for (auto& p : ps) {
                    finishing_ += p->ScheduleFinish(g_go_at + Uniform(o_.window));
                }
                seen = kGo;
            }
            if (phase >= kQuit || (seen == kGo && finishing_ == 0)) {
                break;
            }
            const double now = Now();
            while (!due_.empty() && due_.top().first <= now) {
                std::size_t idx = due_.top().second;
                due_.pop();
                ps[idx]->Due();
            }
            tick += kTick;
            std::this_thread::sleep_until(tick);
        }
        for (auto& p : ps) {
            p->Close();
        }
        io.poll();
    }

private:
    void ConnectNext(const tcp::endpoint& ep) {
        if (next_connect_ >= ps.size()) {
            return;
        }
        ps[next_connect_++]->Connect(ep, [this, ep] {
            g_settled.fetch_add(1);
            ConnectNext(ep);
        });
    }

    using Event = std::pair<double, std::size_t>;  // steady seconds, participant
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> due_;
    const Options& o_;
    std::mt19937_64 rng_;
    std::size_t next_connect_ = 0;
    long finishing_ = 0;
    tcp::endpoint ep_;
    char buf_[kBuffer];
};

Participant::Participant(Worker& w,
                         std::size_t idx,
                         std::string token,
                         const std::string& slot,
                         const std::string& option)
    : w_(w), idx_(idx), sock_(w.io) {
    std::string common = "Host: exam\r\nAuthorization: Bearer " + token +
                         "\r\nContent-Type: application/json\r\nContent-Length: ";
    delta_req_ = "GET /api/v1/ujian-peserta/delta HTTP/1.1\r\n" + common + "0\r\n\r\n";
    // The file names option 1 of the slot's question ("<question>-1").
    const std::string question = option.substr(0, option.rfind('-'));
    slot_ = slot;
    for (int k = 0; k < kOptions; ++k) {
        std::string body = "{\"id\":\"" + slot + "\",\"jawab\":\"" + question + "-" +
                           std::to_string(k + 1) + "\"}";
        submit_req_[k] = "POST /api/v1/ujian-peserta/submit HTTP/1.1\r\n" + common +
                         std::to_string(body.size()) + "\r\n\r\n" + body;
    }
}

double Participant::DeltaEvery() const { return 5 / w_.Pace(); }
double Participant::SubmitEvery() const { return 10 / w_.Pace(); }

void Participant::Connect(const tcp::endpoint& ep, std::function<void()> done) {
    sock_.async_connect(ep, [this, done = std::move(done)](const error_code& ec) {
        if (ec) {
            Lose(ec, "connect");
        } else {
            bench::PrepareSocket(sock_);
        }
        done();
    });
}

// The server closes a keep-alive connection left idle past its read
// timeout (a participant waiting out the end of the exam can be); a
// browser then sends the request again on a new connection, once. Only a
// close before any byte of the reply counts as that.
bool Participant::Stale(int err) const {
    return !retried_ && !reply_.Started() && (err == 0 || err == ECONNRESET || err == EPIPE);
}

void Participant::Reconnect() {
    retried_ = true;
    ++w_.stats.reconnects;
    Close();
    sock_ = tcp::socket(w_.io);
    Connect(w_.Endpoint(), [this] {
        if (!lost_) {
            Transmit();
        }
    });
}

void Participant::Lost(int err, const char* what) {
    if (Stale(err)) {
        Reconnect();
        return;
    }
    Lose(
        err == 0 ? error_code(asio::error::eof) : error_code(err, boost::system::system_category()),
        what);
}

void Participant::Begin(double start, double end, bool deltas, bool submits) {
    if (lost_) {
        return;
    }
    constexpr double kNever = std::numeric_limits<double>::infinity();
    next_delta_ = deltas ? start + w_.Uniform(DeltaEvery()) : kNever;
    next_submit_ = submits ? start + w_.Uniform(SubmitEvery()) : kNever;
    end_ = end;
    Schedule();
}

void Participant::Schedule() {
    double t = std::min(next_delta_, next_submit_);
    // A participant whose replies lag behind stops at the end of the run
    // too, so none of its calls land after the time has been set over.
    if (t >= end_ || Now() >= end_) {
        Stop();
        return;
    }
    w_.At(t, idx_);
}

void Participant::Due() {
    if (lost_) {
        return;
    }
    if (finishing_) {
        Send(kFinish);
    } else if (next_delta_ <= next_submit_) {
        next_delta_ += DeltaEvery();
        Send(kDelta);
    } else {
        next_submit_ += SubmitEvery();
        option_ = option_ % kOptions + 1;
        sent_since_ |= 1 << (option_ - 1);
        Send(kSubmit);
    }
}

void Participant::Stop() {
    if (!stopped_) {
        stopped_ = true;
        waiting_ = !lost_;
        g_idle.fetch_add(1);
    }
}

// True when the participant takes part in the finish.
bool Participant::ScheduleFinish(double at) {
    if (!waiting_) {
        return false;
    }
    waiting_ = false;
    finishing_ = true;
    w_.At(at, idx_);
    return true;
}

void Participant::Send(Route r) {
    route_ = r;
    reply_.Reset(r == kFinish);
    sent_ = WallNow();
    Transmit();
}

// Sends the current request; its time runs from the first try.
void Participant::Transmit() {
    const std::string& req = route_ == kSubmit ? submit_req_[option_ - 1] : delta_req_;
    // A request always fits the empty send buffer of a keep-alive
    // connection; the asynchronous write only takes what is left over.
    ssize_t n = ::send(sock_.native_handle(), req.data(), req.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(req.size())) {
        WaitRead();
        return;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        Lost(errno, "write");
        return;
    }
    std::size_t done = n < 0 ? 0 : static_cast<std::size_t>(n);
    asio::async_write(sock_, asio::buffer(req.data() + done, req.size() - done),
                      [this](const error_code& ec, std::size_t) {
                          if (ec) {
                              Lose(ec, "write");
                              return;
                          }
                          WaitRead();
                      });
}

void Participant::WaitRead() {
    sock_.async_wait(tcp::socket::wait_read, [this](const error_code& ec) {
        if (ec) {
            Lose(ec, "wait");
            return;
        }
        OnReadable();
    });
}

// Reads what the socket has into the thread's one buffer: a participant
// keeps only the head of its reply and, when it is needed, the body.
void Participant::OnReadable() {
    while (true) {
        double received = 0;
        ssize_t n =
            bench::RecvStamped(sock_.native_handle(), w_.Buffer(), Worker::kBuffer, received);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitRead();
            return;
        }
        if (n <= 0) {
            Lost(n == 0 ? 0 : errno, "read");
            return;
        }
        if (reply_.Feed(w_.Buffer(), static_cast<std::size_t>(n))) {
            if (reply_.Chunked()) {
                Lose(asio::error::operation_not_supported, "chunked reply");
                return;
            }
            OnReply(received > 0 ? received : WallNow());
            return;
        }
    }
}

void Participant::OnReply(double received) {
    retried_ = false;
    // Never below zero: the two stamps come from the same clock, read in
    // different places.
    float ms = static_cast<float>(std::max(0.0, received - sent_) * 1000);
    Stats& s = w_.stats;
    s.ms[route_].push_back(ms);
    const std::string& body = reply_.Kept();
    bool ok = reply_.Status() == 200;
    if (route_ == kFinish) {
        s.last_finish = std::max(s.last_finish, Now());
        ok = ok && body.find("\"finished\":true") != std::string::npos;
        if (ok) {
            ++s.finished;
            s.last_finished = std::max(s.last_finished, Now());
        }
    }
    if (ok && route_ != kFinish) {
        s.ok_ms.push_back(ms);
    }
    if (ok && route_ == kSubmit) {
        acked_ = option_;
        sent_since_ = 0;
    }
    if (!ok) {
        ++s.fail[route_];
        ++s.codes[std::string(kRouteName[route_]) + " " +
                  Why(reply_.Status(),
                      std::string_view(body).substr(0, route_ == kFinish ? 200 : kKeptBody))];
    }
    if (route_ == kFinish) {
        // Turned away at the server's time limit: the front end polls again.
        if (!ok && body.find("deadline exceeded") != std::string::npos &&
            Now() < g_go_at + w_.FinishLimit()) {
            ++s.finish_retries;
            w_.At(Now() + DeltaEvery(), idx_);
            return;
        }
        finishing_ = false;
        w_.Finished();
        Close();
        return;
    }
    Schedule();
}

void Participant::Lose(const error_code& ec, const char* what) {
    if (lost_) {
        return;
    }
    lost_ = true;
    waiting_ = false;
    ++w_.stats.lost;
    w_.stats.lost_why = std::string(what) + ": " + ec.message();
    Close();
    if (finishing_) {
        finishing_ = false;
        w_.Finished();
    }
    if (!stopped_) {
        stopped_ = true;
        g_idle.fetch_add(1);
    }
}

bool ParseArgs(int argc, char** argv, Options& o) {
    using bench::Set;
    if (!bench::ParseFlags(argc, argv,
                           {{"--host", Set(o.host)},
                            {"--port", Set(o.port)},
                            {"--participants", Set(o.participants)},
                            {"--seconds", Set(o.seconds)},
                            {"--window", Set(o.window)},
                            {"--go", Set(o.go)},
                            {"--started", Set(o.started)},
                            {"--idle", Set(o.idle)},
                            {"--only", Set(o.only)},
                            {"--threads", Set(o.threads)},
                            {"--pace", Set(o.pace)},
                            {"--acks", Set(o.acks)},
                            {"--finish-limit", Set(o.finish_limit)},
                            {"--locks", Set(o.locks)},
                            {"--lock-pairs", Set(o.lock_pairs)}})) {
        return false;
    }
    o.threads = std::max(1, o.threads);
    if (!(o.pace > 0) || !(o.lock_pairs > 0)) {
        return false;
    }
    return o.port != 0 && !o.participants.empty() && o.seconds > 0 &&
           (o.only.empty() || o.only == "delta" || o.only == "submit") &&
           (!o.only.empty() || !o.go.empty());
}

void SleepUntil(double t) {
    double d = t - Now();
    if (d > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(d));
    }
}

// The side load of --locks. Locking a bank hashes its secret and unlocking
// verifies it, each a bcrypt round of tens of milliseconds in the server, so
// the paper reads beside it show whether that work holds up the network
// threads. One blocking connection on a thread of its own: a few requests a
// second need no tick loop. Lock and unlock alternate by turn, not by the
// last reply, so a reply lost after its change took effect costs one
// failed pair instead of a stuck bank.
class Locker {
public:
    bool Load(const std::string& path) {
        std::ifstream in(path);
        std::string token, bank, secret;
        if (!(in >> token >> bank >> secret)) {
            return false;
        }
        const std::string body = "{\"secret\":" + JsonString(secret) + "}";
        const std::string head =
            " HTTP/1.1\r\nHost: exam\r\nAuthorization: Bearer " + token +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        lock_req_ = "POST /api/v1/banksoals/" + bank + "/locked" + head;
        unlock_req_ = "POST /api/v1/banksoals/" + bank + "/unlocked" + head;
        return true;
    }

    // Paces the pairs over the run's bounds once they are published; the
    // bank is left unlocked for whatever runs next.
    void Run(const tcp::endpoint& ep, double pairs) {
        while (g_phase.load(std::memory_order_acquire) < kPacing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double every = 0.5 / pairs;
        bool locked = false;
        double next = g_start + every / 2;
        for (int turn = 0; next < g_end; ++turn) {
            SleepUntil(next);
            const bool lock = turn % 2 == 0;
            const bool ok = Call(ep, lock ? lock_req_ : unlock_req_, lock ? "lock" : "unlock");
            if (ok) {
                locked = lock;
            }
            // A slow reply delays the next turn instead of bunching the ones after it.
            next = std::max(next + every, Now());
        }
        if (locked) {
            (void)Call(ep, unlock_req_, nullptr);
        }
        g_idle.fetch_add(1);
    }

    std::vector<float> ms;
    long fail = 0;
    std::map<std::string, long> codes;

private:
    // One request and its reply; counted unless name is null. A keep-alive
    // connection the server closed is opened again once, as a browser does.
    bool Call(const tcp::endpoint& ep, const std::string& req, const char* name) {
        const double t0 = Now();
        int status = 0;
        for (int attempt = 0; attempt < 2 && status == 0; ++attempt) {
            status = Exchange(ep, req);
        }
        const bool ok = status == 200;
        if (name) {
            ms.push_back(static_cast<float>((Now() - t0) * 1000));
            if (!ok) {
                ++fail;
                ++codes[std::string(name) + " " +
                        (status ? Why(status, std::string_view(reply_.Kept()).substr(0, kKeptBody))
                                : "connection: " + why_)];
            }
        }
        return ok;
    }

    // The reply's status, or 0 when the connection failed.
    int Exchange(const tcp::endpoint& ep, const std::string& req) {
        error_code ec;
        if (!sock_.is_open()) {
            sock_.connect(ep, ec);
            if (ec) {
                return Broken(ec);
            }
            sock_.set_option(tcp::no_delay(true), ec);
        }
        asio::write(sock_, asio::buffer(req), ec);
        if (ec) {
            return Broken(ec);
        }
        reply_.Reset(false);
        while (true) {
            std::size_t n = sock_.read_some(asio::buffer(buf_), ec);
            if (ec) {
                return Broken(ec);
            }
            if (reply_.Feed(buf_, n)) {
                return reply_.Status();
            }
        }
    }

    int Broken(const error_code& ec) {
        why_ = ec.message();
        error_code ig;
        sock_.close(ig);
        return 0;
    }

    asio::io_context io_{1};
    tcp::socket sock_{io_};
    std::string lock_req_, unlock_req_, why_;
    bench::ReplyReader reply_;
    char buf_[1 << 14];
};
}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::cerr << "usage: exam_load --port P --participants FILE --seconds S [--go FILE] "
                     "[--only delta|submit] [--window 10] [--threads 2] [--started FILE] "
                     "[--idle FILE] [--host H] [--locks FILE] [--lock-pairs 2]\n";
        return 2;
    }
    std::vector<std::unique_ptr<Worker>> ws;
    std::random_device rd;
    for (int i = 0; i < o.threads; ++i) {
        ws.push_back(std::make_unique<Worker>((std::uint64_t(rd()) << 32) ^ rd(), o));
    }
    {
        std::ifstream in(o.participants);
        std::string tok, slot, opt;
        std::size_t i = 0;
        while (in >> tok >> slot >> opt) {
            Worker& w = *ws[i++ % ws.size()];
            w.ps.push_back(std::make_unique<Participant>(w, w.ps.size(), tok, slot, opt));
        }
    }
    int total = 0;
    for (auto& w : ws) {
        total += static_cast<int>(w->ps.size());
        // Room for every latency up front, so the lists never move during the run.
        const auto k = static_cast<std::size_t>(o.seconds * o.pace) + 10;
        w->stats.ms[kDelta].reserve(w->ps.size() * (k / 5 + 2));
        w->stats.ms[kSubmit].reserve(w->ps.size() * (k / 10 + 2));
        w->stats.ok_ms.reserve(w->ps.size() * (k / 5 + k / 10 + 4));
        w->stats.ms[kFinish].reserve(w->ps.size());
    }
    if (total == 0) {
        std::cerr << "exam_load: no participants in " << o.participants << "\n";
        return 2;
    }

    std::unique_ptr<Locker> locker;
    if (!o.locks.empty()) {
        locker = std::make_unique<Locker>();
        if (!locker->Load(o.locks)) {
            std::cerr << "exam_load: no 'token bank secret' line in " << o.locks << "\n";
            return 2;
        }
    }

    tcp::endpoint ep(asio::ip::make_address(o.host), o.port);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ws.size(); ++i) {
        threads.emplace_back(
            [&w = *ws[i], ep, offset = kTick * i / ws.size()] { w.Loop(ep, offset); });
    }
    if (locker) {
        threads.emplace_back([&l = *locker, ep, pairs = o.lock_pairs] { l.Run(ep, pairs); });
    }
    double limit = Now() + 120;
    while (g_settled.load() < total && Now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const bool mixed = o.only.empty();
    g_start = Now() + 1;
    g_end = g_start + o.seconds;
    g_phase.store(kPacing, std::memory_order_release);
    SleepUntil(g_start);
    const double cpu0 = CpuSeconds();
    Touch(o.started);
    SleepUntil(g_end);
    const double cpu1 = CpuSeconds();
    // Replies still in flight at the end belong to the run: wait for them
    // (bounded) before the caller sets the time over.
    limit = Now() + 120;
    const int settle = total + (locker ? 1 : 0);
    while (g_idle.load() < settle && Now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double idle_at = Now();
    Touch(o.idle);

    if (mixed) {
        limit = Now() + 600;
        while (!Exists(o.go)) {
            if (Now() > limit) {
                std::cerr << "exam_load: no " << o.go << " after 600 s\n";
                std::_Exit(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        g_go_at = Now();
        g_phase.store(kGo, std::memory_order_release);
    } else {
        g_phase.store(kQuit, std::memory_order_release);
    }
    for (auto& t : threads) {
        t.join();
    }

    Stats all;
    for (auto& w : ws) {
        for (int r = 0; r < 3; ++r) {
            all.ms[r].insert(all.ms[r].end(), w->stats.ms[r].begin(), w->stats.ms[r].end());
            all.fail[r] += w->stats.fail[r];
        }
        all.ok_ms.insert(all.ok_ms.end(), w->stats.ok_ms.begin(), w->stats.ok_ms.end());
        all.finish_retries += w->stats.finish_retries;
        all.finished += w->stats.finished;
        all.lost += w->stats.lost;
        all.reconnects += w->stats.reconnects;
        if (!w->stats.lost_why.empty()) {
            all.lost_why = w->stats.lost_why;
        }
        for (auto& [k, v] : w->stats.codes) {
            all.codes[k] += v;
        }
        all.last_finish = std::max(all.last_finish, w->stats.last_finish);
        all.last_finished = std::max(all.last_finished, w->stats.last_finished);
    }
    if (locker) {
        for (auto& [k, v] : locker->codes) {
            all.codes[k] += v;
        }
    }
    std::string out = "{";
    for (int r = 0; r < 3; ++r) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "\"%s\":{\"n\":%zu,\"p50\":%.3f,\"p99\":%.3f,\"fail\":%ld},",
                      kRouteName[r], all.ms[r].size(), Pct(all.ms[r], 50), Pct(all.ms[r], 99),
                      all.fail[r]);
        out += buf;
    }
    {
        char ok[160];
        std::snprintf(ok, sizeof ok,
                      "\"ok\":{\"n\":%zu,\"p50\":%.3f,\"p99\":%.3f},"
                      "\"finish_retries\":%ld,",
                      all.ok_ms.size(), Pct(all.ok_ms, 50), Pct(all.ok_ms, 99), all.finish_retries);
        out += ok;
    }
    if (locker) {
        char lk[160];
        std::snprintf(lk, sizeof lk,
                      "\"locks\":{\"n\":%zu,\"p50\":%.3f,\"p99\":%.3f,\"fail\":%ld},",
                      locker->ms.size(), Pct(locker->ms, 50), Pct(locker->ms, 99), locker->fail);
        out += lk;
    }
    if (!o.acks.empty()) {
        std::ofstream acks(o.acks);
        for (auto& w : ws) {
            for (auto& p : w->ps) {
                acks << p->AckLine() << "\n";
            }
        }
    }
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "\"participants\":%d,\"finished\":%ld,\"burst_s\":%.3f,\"finished_s\":%.3f,"
                  "\"lost\":%ld,\"reconnects\":%ld,"
                  "\"run_s\":%.3f,\"cpu_run_s\":%.3f,\"tail_s\":%.3f,\"cpu_total_s\":%.3f,"
                  "\"threads\":%d,",
                  total, all.finished, all.last_finish > 0 ? all.last_finish - g_go_at : 0.0,
                  all.last_finished > 0 ? all.last_finished - g_go_at : 0.0, all.lost,
                  all.reconnects, g_end - g_start, cpu1 - cpu0, idle_at - g_end, CpuSeconds(),
                  o.threads);
    out += buf;
    out += "\"lost_why\":" + JsonString(all.lost_why) + ",\"codes\":{";
    bool first = true;
    for (auto& [k, v] : all.codes) {
        out += (first ? "" : ",") + JsonString(k) + ":" + std::to_string(v);
        first = false;
    }
    out += "}}";
    std::cout << out << std::endl;
    return 0;
}
