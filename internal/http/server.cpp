#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/context/fiber.hpp>  // forced_unwind, of whichever fiber kind is built
#include <boost/intrusive/list.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <optional>
#include <thread>

#include "internal/base/clock.hpp"
#include "internal/base/errors.hpp"
#include "internal/base/fiber.hpp"
#include "internal/base/gate_queue.hpp"
#include "internal/http/app_impl.hpp"
#include "internal/http/ws_session.hpp"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Runs f on the worker pool and resumes the coroutine on its own executor.
template <typename F>
asio::awaitable<void> OnPool(asio::thread_pool& pool, F f) {
    auto ex = co_await asio::this_coro::executor;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&pool, &f, ex](auto handler) mutable {
            asio::post(pool, [&f, ex, handler = std::move(handler)]() mutable {
                f();
                asio::post(ex, std::move(handler));
            });
        },
        asio::use_awaitable);
}

// Fiber stacks, kept for reuse by the network thread that made them: a
// request's fiber takes one and gives it back when it ends, on the same
// thread. Each has a guard page below it, so an overflow stops the process
// rather than overwriting another fiber's memory.
class FiberStacks {
public:
    static constexpr std::size_t kSize = 512 * 1024;

    boost::context::stack_context allocate() {
        boost::context::stack_context sc;
        auto& free = Free();
        void* base = nullptr;
        if (!free.list.empty()) {
            base = free.list.back();
            free.list.pop_back();
        } else {
            base = mmap(nullptr, kSize + kGuard, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
            if (base == MAP_FAILED) {
                throw std::bad_alloc();
            }
            mprotect(base, kGuard, PROT_NONE);
        }
        sc.size = kSize + kGuard;
        sc.sp = static_cast<char*>(base) + sc.size;
        return sc;
    }

    void deallocate(boost::context::stack_context& sc) noexcept {
        void* base = static_cast<char*>(sc.sp) - sc.size;
        auto& free = Free();
        if (free.list.size() < kKeep) {
            free.list.push_back(base);
        } else {
            munmap(base, sc.size);
        }
    }

private:
    static constexpr std::size_t kGuard = 4096;
    static constexpr std::size_t kKeep = 256;
    struct List {
        std::vector<void*> list;
        ~List() {
            for (void* b : list) {
                munmap(b, kSize + kGuard);
            }
        }
    };
    static List& Free() {
        thread_local List free;
        return free;
    }
};

// What a network thread is doing, for the watchdog: since when it has run
// one stretch of a request's fiber without giving way, and for which route.
struct ThreadMark {
    std::atomic<std::int64_t> since_ns{0};
    std::atomic<const std::string*> route{nullptr};
    std::int64_t warned = 0;  // the watchdog's own: the stretch it last named
    // The thread's own check of each stretch's CPU time (0: none), and the
    // thread's CPU clock when the running stretch began (-1: none running).
    std::int64_t step_limit_ns = 0;
    std::int64_t step_cpu_ns = -1;
    const std::function<void(const std::string&, std::chrono::microseconds)>* on_step = nullptr;
};

thread_local ThreadMark* this_thread_mark = nullptr;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The CPU time the calling thread has spent: unlike the wall clock, it does
// not run on while the thread is preempted on a busy machine.
std::int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

const void* LoopOf(const asio::any_io_executor& ex) {
    return &asio::query(ex, asio::execution::context);
}

// Whether the server's loops still stand. A pooled connection can outlive
// them (the pool is made before the server and goes after it), and its
// registration must then be left alone: the reactor it names is gone.
struct LoopsLife {
    std::mutex mu;
    bool alive = true;
};

// A borrowed descriptor registered with one loop until the watch goes; the
// descriptor stays its owner's and is released, never closed. Releasing
// from another thread is safe: the reactor guards its registrations, and
// the owner waits on it from one fiber at a time.
class LoopWatch final : public base::FdWatch {
public:
    LoopWatch(const asio::any_io_executor& ex, int native, std::shared_ptr<LoopsLife> life)
        : d(new asio::posix::stream_descriptor(ex, native)),
          fd(native),
          loop(LoopOf(ex)),
          life_(std::move(life)) {}
    ~LoopWatch() override {
        std::lock_guard<std::mutex> lock(life_->mu);
        if (life_->alive) {
            d->release();
            delete d;
        }
        // Else the object is left as it is: destroying it would reach into
        // the freed reactor.
    }
    LoopWatch(const LoopWatch&) = delete;
    LoopWatch& operator=(const LoopWatch&) = delete;
    const void* Loop() const override { return loop; }

    asio::posix::stream_descriptor* const d;
    const int fd;
    const void* const loop;

private:
    std::shared_ptr<LoopsLife> life_;
};

// A request's fiber on its network thread: its waits suspend it and let the
// thread serve other requests until the socket is ready or it is woken.
class NetFiber final : public base::Fiber {
public:
    NetFiber(asio::yield_context& y,
             const std::string* route,
             const std::shared_ptr<LoopsLife>& life,
             asio::thread_pool& pool)
        : y_(y), route_(route), loop_(LoopOf(y.get_executor())), life_(life), pool_(pool) {}

    const void* Loop() const override { return loop_; }

    void WaitFd(int fd, bool write, std::unique_ptr<base::FdWatch>& watch) override {
        auto* w = static_cast<LoopWatch*>(watch.get());
        if (w == nullptr || w->loop != loop_ || w->fd != fd) {
            watch.reset();  // off the other loop first: one loop is woken per reply
            auto fresh = std::make_unique<LoopWatch>(y_.get_executor(), fd, life_);
            w = fresh.get();
            watch = std::move(fresh);
        }
        boost::system::error_code ec;
        GiveWay();
        w->d->async_wait(write ? asio::posix::descriptor_base::wait_write
                               : asio::posix::descriptor_base::wait_read,
                         y_[ec]);
        Resume();
    }

    void WaitFd(int fd, bool write) override {
        // The descriptor stays libpq's: it is released, never closed, on
        // every way out (an unwinding fiber at shutdown too).
        struct Borrowed {
            asio::posix::stream_descriptor d;
            ~Borrowed() { d.release(); }
        } b{asio::posix::stream_descriptor(y_.get_executor(), fd)};
        boost::system::error_code ec;
        GiveWay();
        b.d.async_wait(write ? asio::posix::descriptor_base::wait_write
                             : asio::posix::descriptor_base::wait_read,
                       y_[ec]);
        Resume();
    }

    std::function<void()> Waker() override {
        auto w = std::make_shared<Wake>(y_.get_executor());
        wake_ = w;
        return [w] {
            asio::post(w->timer.get_executor(), [w] {
                w->woken = true;
                w->timer.cancel();
            });
        };
    }

    void Park(base::SteadyTime deadline) override {
        auto w = std::move(wake_);
        if (!w) {
            return;
        }
        w->timer.expires_at(deadline);
        while (!w->woken && std::chrono::steady_clock::now() < deadline) {
            boost::system::error_code ec;
            GiveWay();
            w->timer.async_wait(y_[ec]);
            Resume();
        }
    }

    // What runs in a new fiber: f, with the fiber marked as this thread's
    // while it runs.
    template <typename F>
    static void Body(asio::yield_context& y,
                     const std::string* route,
                     const std::shared_ptr<LoopsLife>& life,
                     asio::thread_pool& pool,
                     F& f) {
        NetFiber fiber(y, route, life, pool);
        fiber.Resume();
        struct End {
            NetFiber& fb;
            ~End() { fb.GiveWay(); }
        } end{fiber};
        f();
    }

    void Yield() override {
        GiveWay();
        asio::post(y_.get_executor(), y_);
        Resume();
    }

    void Together(const std::function<void()>* fs, std::size_t n) override {
        if (n == 0) {
            return;
        }
        struct Join {
            std::size_t left = 0;
            std::exception_ptr error;
            std::function<void()> wake;
        };
        auto join = std::make_shared<Join>();
        join->left = n - 1;
        for (std::size_t i = 1; i < n; ++i) {
            const std::function<void()>* fn = fs + i;
            asio::spawn(
                y_.get_executor(), std::allocator_arg, FiberStacks{},
                [fn, route = route_, &life = life_, &pool = pool_](asio::yield_context y) {
                    Body(y, route, life, pool, *fn);
                },
                [join](std::exception_ptr e) {
                    if (e && !join->error) {
                        join->error = e;
                    }
                    if (--join->left == 0 && join->wake) {
                        auto wake = std::move(join->wake);
                        wake();
                    }
                });
        }
        Resume();  // a step that started at once gave the thread back without this fiber's mark
        std::exception_ptr mine;
        try {
            fs[0]();
        } catch (const boost::context::detail::forced_unwind&) {
            throw;  // the loop is going: this fiber unwinds without waiting
        } catch (...) {
            mine = std::current_exception();
        }
        while (join->left > 0) {
            join->wake = Waker();
            Park(base::SteadyTime::max());
        }
        if (mine) {
            std::rethrow_exception(mine);
        }
        if (join->error) {
            std::rethrow_exception(join->error);
        }
    }

    // The pool's thread runs f while this fiber is parked; the fiber's frame,
    // which f and the outcome live in, stays until the pool is done with it:
    // the server joins the pool before it unwinds its loops' fibers.
    void Offload(const std::function<void()>& f) override {
        std::exception_ptr error;
        auto wake = Waker();
        asio::post(pool_, [&f, &error, wake] {
            try {
                f();
            } catch (...) {
                error = std::current_exception();
            }
            wake();
        });
        Park(base::SteadyTime::max());
        if (error) {
            std::rethrow_exception(error);
        }
    }

    void Resume() {
        base::SetCurrentFiber(this);
        if (ThreadMark* m = this_thread_mark) {
            m->route.store(route_, std::memory_order_relaxed);
            m->since_ns.store(NowNs(), std::memory_order_release);
            if (m->step_limit_ns > 0) {
                m->step_cpu_ns = ThreadCpuNs();
            }
        }
    }
    void GiveWay() {
        if (ThreadMark* m = this_thread_mark) {
            m->since_ns.store(0, std::memory_order_release);
            if (m->step_cpu_ns >= 0) {
                std::int64_t used = ThreadCpuNs() - m->step_cpu_ns;
                m->step_cpu_ns = -1;
                if (used > m->step_limit_ns && m->on_step != nullptr && *m->on_step) {
                    (*m->on_step)(route_ != nullptr ? *route_ : std::string("-"),
                                  std::chrono::microseconds(used / 1000));
                }
            }
        }
        base::SetCurrentFiber(nullptr);
    }

private:
    struct Wake {
        explicit Wake(const asio::any_io_executor& ex) : timer(ex) {}
        asio::steady_timer timer;
        bool woken = false;
    };
    asio::yield_context& y_;
    const std::string* route_;
    const void* loop_;
    const std::shared_ptr<LoopsLife>& life_;
    asio::thread_pool& pool_;
    std::shared_ptr<Wake> wake_;
};

// A bounded number of database requests at once, the rest waiting their
// turn in the order GateQueue gives: a request let in finds a connection for
// each of its statements soon, instead of queueing again for every one of
// them behind requests that came later. A waiter turned away is let go
// without a permit and runs with its time already up, so it gets the reply
// its route gives at its time limit without reaching the database.
class Gate {
public:
    using TimePoint = base::Clock::TimePoint;
    Gate(int permits,
         base::QueueLimits limits,
         std::shared_ptr<const base::Clock> clock,
         std::function<void(std::size_t, std::size_t)> on_shed)
        : free_(permits > 0 ? permits : 1),
          queue_(limits),
          clock_(clock ? std::move(clock) : base::MachineClock()),
          on_shed_(std::move(on_shed)) {}

    // True with a permit, which Leave gives back; false when turned away.
    asio::awaitable<bool> Enter(base::Priority priority) {
        const bool fresh = priority == base::Priority::kFresh;
        auto ex = co_await asio::this_coro::executor;
        std::shared_ptr<Waiter> w;
        const auto since = clock_->Now();
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (free_ > 0 && queue_.Empty()) {
                --free_;
                co_return true;
            }
            w = std::make_shared<Waiter>(ex);
            queue_.Push(w, since, priority);
        }
        while (true) {
            std::shared_ptr<void> alarm;
            auto at = TimePoint::max();
            if (fresh) {
                {
                    std::lock_guard<std::mutex> lock(mu_);
                    at = queue_.NextCheck(since, clock_->Now());
                }
                // A clock the tests move wakes the wait itself.
                alarm = clock_->OnReach(
                    at, [w] { asio::post(w->timer.get_executor(), [w] { w->timer.cancel(); }); });
            }
            w->timer.expires_at(alarm ? TimePoint::max() : at);
            boost::system::error_code ec;
            co_await w->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            alarm.reset();
            std::unique_lock<std::mutex> lock(mu_);
            if (w->let_in) {
                co_return true;
            }
            const auto now = clock_->Now();
            if (fresh && queue_.Shed(w, now)) {
                ++shed_;
                if (on_shed_ && now - reported_ >= std::chrono::seconds(1)) {
                    const std::size_t n = shed_;
                    const std::size_t waiting = queue_.Size();
                    shed_ = 0;
                    reported_ = now;
                    lock.unlock();
                    on_shed_(n, waiting);
                }
                co_return false;
            }
        }
    }

    std::size_t Waiting() {
        std::lock_guard<std::mutex> lock(mu_);
        return queue_.Size();
    }

    // The permit goes straight to the waiter the queue names, if any.
    void Leave() {
        std::shared_ptr<Waiter> next;
        {
            std::lock_guard<std::mutex> lock(mu_);
            auto w = queue_.Pop(clock_->Now());
            if (!w) {
                ++free_;
                return;
            }
            next = std::move(*w);
            next->let_in = true;
        }
        asio::post(next->timer.get_executor(), [next] { next->timer.cancel(); });
    }

private:
    struct Waiter {
        explicit Waiter(const asio::any_io_executor& ex) : timer(ex) {}
        asio::steady_timer timer;
        bool let_in = false;  // under mu_
    };
    std::mutex mu_;
    int free_;
    base::GateQueue<std::shared_ptr<Waiter>> queue_;
    const std::shared_ptr<const base::Clock> clock_;
    std::function<void(std::size_t, std::size_t)> on_shed_;
    std::size_t shed_ = 0;
    TimePoint reported_{};
};

// Runs f in a fiber on the calling coroutine's network thread and resumes
// the coroutine when it is done.
template <typename F>
asio::awaitable<void> InFiber(F& f,
                              const std::string* route,
                              const std::shared_ptr<LoopsLife>& life,
                              asio::thread_pool& pool) {
    auto ex = co_await asio::this_coro::executor;
    co_await asio::spawn(
        ex, std::allocator_arg, FiberStacks{},
        [&f, route, &life, &pool](asio::yield_context y) {
            NetFiber::Body(y, route, life, pool, f);
        },
        asio::use_awaitable);
}

// Names the route whose fiber holds a network thread past the limit, once
// per stretch; and, where asked, has each thread name the stretches that
// spent more than step_limit of its CPU time.
class Watchdog {
public:
    using OnStep = std::function<void(const std::string&, std::chrono::microseconds)>;

    Watchdog(std::chrono::milliseconds limit,
             std::function<void(const std::string&)> warn,
             std::chrono::microseconds step_limit,
             OnStep on_step)
        : limit_ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count()),
          warn_(std::move(warn)),
          step_limit_ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(step_limit).count()),
          on_step_(std::move(on_step)) {}
    ~Watchdog() { Stop(); }

    ThreadMark* Add() {
        marks_.push_back(std::make_unique<ThreadMark>());
        ThreadMark* m = marks_.back().get();
        if (step_limit_ns_ > 0 && on_step_) {
            m->step_limit_ns = step_limit_ns_;
            m->on_step = &on_step_;
        }
        return m;
    }

    void Start() {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mu_);
            auto tick = std::chrono::nanoseconds(limit_ns_ / 4);
            while (!cv_.wait_for(lock, tick, [this] { return stop_; })) {
                Check();
            }
        });
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    void Check() {
        std::int64_t now = NowNs();
        for (auto& m : marks_) {
            std::int64_t since = m->since_ns.load(std::memory_order_acquire);
            if (since == 0 || since == m->warned || now - since < limit_ns_) {
                continue;
            }
            m->warned = since;
            const std::string* route = m->route.load(std::memory_order_relaxed);
            warn_(route != nullptr ? *route : std::string("-"));
        }
    }

    std::int64_t limit_ns_;
    std::function<void(const std::string&)> warn_;
    std::int64_t step_limit_ns_;
    OnStep on_step_;
    std::vector<std::unique_ptr<ThreadMark>> marks_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

// Removes a temporary body file on every way out of a request.
struct BodyFile {
    std::string path;
    BodyFile() = default;
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;
    ~BodyFile() { Remove(); }
    void Remove() {
        if (!path.empty()) {
            unlink(path.c_str());
            path.clear();
        }
    }
};

// The slowest a streamed body may arrive: at least min_rate bytes a second on
// average over any window, once the first window has passed.
class RateFloor {
public:
    using Clock = std::chrono::steady_clock;

    RateFloor(std::size_t min_rate, std::chrono::milliseconds window)
        : need_(static_cast<std::uint64_t>(static_cast<double>(min_rate) *
                                           std::chrono::duration<double>(window).count())),
          window_(window) {
        samples_.push_back({Clock::now(), 0});
    }

    void Add(std::size_t n) {
        total_ += n;
        auto now = Clock::now();
        // Reads close together share one sample, so a fast body keeps a short
        // list; their bytes count as arriving up to a step earlier, which errs
        // on the strict side by that step.
        if (samples_.size() > 1 && now - samples_.back().at < kStep) {
            samples_.back().total = total_;
        } else {
            samples_.push_back({now, total_});
        }
        // Of the samples at or before the window's start only the newest can
        // still be asked for.
        while (samples_.size() > 1 && samples_[1].at <= now - window_) {
            samples_.pop_front();
        }
    }

    // When, with no more bytes, the last window would hold too few: the
    // window must still reach back past the first sample whose count leaves
    // less than need_ behind the total.
    Clock::time_point Breach() const {
        if (need_ == 0) {
            return Clock::time_point::max();
        }
        auto floor = static_cast<std::int64_t>(total_) - static_cast<std::int64_t>(need_);
        for (const auto& s : samples_) {
            if (static_cast<std::int64_t>(s.total) > floor) {
                return s.at + window_;
            }
        }
        return samples_.back().at + window_;  // not reached: the last holds the total
    }

private:
    static constexpr std::chrono::milliseconds kStep{250};
    struct Sample {
        Clock::time_point at;
        std::uint64_t total;
    };
    std::uint64_t need_;
    std::chrono::milliseconds window_;
    std::uint64_t total_ = 0;
    std::deque<Sample> samples_;
};

// The open connections, for the cap. Those with no request in flight wait
// in the order they became idle, so the one that has waited longest is the
// first to give up its place.
class ConnTable {
public:
    using Clock = std::chrono::steady_clock;

    struct Conn : boost::intrusive::list_base_hook<>, std::enable_shared_from_this<Conn> {
        explicit Conn(asio::any_io_executor e) : ex(std::move(e)) {}
        asio::any_io_executor ex;
        // Set and cleared on ex's thread, where the session runs; the closer
        // runs there too.
        tcp::socket* sock = nullptr;
        bool idle = true;
        bool evicted = false;
        Clock::time_point since;
    };
    using Ref = std::shared_ptr<Conn>;

    explicit ConnTable(int cap) : cap_(cap) {}

    // A place for a new connection on executor ex: at the cap the longest
    // idle connection is closed for it; nullptr when every connection has a
    // request in flight.
    Ref Admit(asio::any_io_executor ex) {
        std::vector<Ref> closing;
        Ref c;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (live_ >= cap_) {
                if (idle_.empty()) {
                    return nullptr;
                }
                closing.push_back(EvictFront());
            }
            c = std::make_shared<Conn>(std::move(ex));
            c->since = Clock::now();
            idle_.push_back(*c);
            ++live_;
            half_.store(live_ * 2 > cap_);
        }
        CloseAll(closing);
        return c;
    }

    // A request head is in: false when the connection was given up meanwhile.
    bool Busy(Conn& c) {
        std::lock_guard<std::mutex> lock(mu_);
        if (c.evicted) {
            return false;
        }
        if (c.idle) {
            idle_.erase(idle_.iterator_to(c));
            c.idle = false;
        }
        return true;
    }

    // The reply is out; the connection waits for its next request.
    void Idle(Conn& c) {
        std::lock_guard<std::mutex> lock(mu_);
        if (c.evicted || c.idle) {
            return;
        }
        c.idle = true;
        c.since = Clock::now();
        idle_.push_back(c);
    }

    void Leave(Conn& c) {
        std::lock_guard<std::mutex> lock(mu_);
        if (c.idle && !c.evicted) {
            idle_.erase(idle_.iterator_to(c));
        }
        if (!c.evicted) {
            --live_;
            half_.store(live_ * 2 > cap_);
        }
        c.evicted = true;
        c.idle = false;
    }

    // Over half the cap, every connection idle for longer than limit goes.
    void Sweep(Clock::duration limit) {
        std::vector<Ref> closing;
        {
            std::lock_guard<std::mutex> lock(mu_);
            auto cutoff = Clock::now() - limit;
            while (live_ * 2 > cap_ && !idle_.empty() && idle_.front().since <= cutoff) {
                closing.push_back(EvictFront());
            }
        }
        CloseAll(closing);
    }

    bool Evicted(Conn& c) {
        std::lock_guard<std::mutex> lock(mu_);
        return c.evicted;
    }

    bool OverHalf() const { return half_.load(); }

private:
    // The list holds plain hooks; each linked record is kept alive by its
    // session (or the accept that made it), which unlinks it before it goes.
    Ref EvictFront() {
        Conn& c = idle_.front();
        idle_.pop_front();
        c.idle = false;
        c.evicted = true;
        --live_;
        half_.store(live_ * 2 > cap_);
        return c.shared_from_this();
    }

    static void CloseAll(std::vector<Ref>& list) {
        for (auto& c : list) {
            if (!c) {
                continue;
            }
            asio::post(c->ex, [c] {
                if (c->sock != nullptr) {
                    boost::system::error_code ec;
                    c->sock->close(ec);
                }
            });
        }
    }

    const int cap_;
    std::mutex mu_;
    boost::intrusive::list<Conn> idle_;
    int live_ = 0;
    std::atomic<bool> half_{false};
};

// A full table frees places only if the cap is reached before descriptors
// run out: the soft limit is raised as far as the cap needs and the hard limit
// allows, and the cap kept below what is left of it.
int FittedCap(int cap) {
    constexpr rlim_t kReserve = 512;  // database, files, listeners, workers
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) {
        return cap;
    }
    rlim_t want = static_cast<rlim_t>(cap) + kReserve;
    if (lim.rlim_cur < want) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max == RLIM_INFINITY ? want : std::min(want, lim.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            lim = raised;
        }
    }
    if (lim.rlim_cur < want) {
        rlim_t room = lim.rlim_cur > 2 * kReserve ? lim.rlim_cur - kReserve : lim.rlim_cur / 2;
        cap = static_cast<int>(std::max<rlim_t>(room, 1));
    }
    return cap;
}

}  // namespace

class ServerCore {
public:
    ServerCore(App& app, const Options& opt)
        : app_(app),
          opt_(opt),
          conns_(FittedCap(opt.max_connections)),
          pool_(opt.worker_threads),
          db_gate_(opt.db_requests > 0 ? opt.db_requests : opt.worker_threads,
                   opt.queue,
                   opt.queue_clock,
                   opt.on_shed),
          watchdog_(
              opt.held_limit,
              opt.on_held ? opt.on_held
                          : [](const std::string& route) {
                                std::string line =
                                    "WARN network thread held over its limit by " + route + "\n";
                                std::fwrite(line.data(), 1, line.size(), stderr);
                            },
              opt.step_cpu_limit,
              opt.on_step) {}

    ~ServerCore() {
        Stop();
        std::lock_guard<std::mutex> lock(life_->mu);
        life_->alive = false;  // before the loops below go
    }

    base::Result<int> Start(const std::string& host, const std::string& port) {
        int n = opt_.network_threads;
        if (n <= 0) {
            // One per core the process may run on (affinity and cpusets count).
            cpu_set_t set;
            CPU_ZERO(&set);
            n = sched_getaffinity(0, sizeof set, &set) == 0
                    ? CPU_COUNT(&set)
                    : static_cast<int>(std::thread::hardware_concurrency());
        }
        if (n < 1) {
            n = 1;
        }
        boost::system::error_code ec;
        tcp::endpoint ep;
        {
            asio::io_context probe;
            tcp::resolver resolver(probe);
            auto results =
                resolver.resolve(host.empty() ? "0.0.0.0" : host, port, tcp::resolver::passive, ec);
            if (ec || results.empty()) {
                return base::ErrListen(host, port, ec ? ec.message() : "no address");
            }
            ep = results.begin()->endpoint();
        }
        // An empty host listens on every interface: IPv6 and IPv4 together
        // where the machine has IPv6, else IPv4 alone.
        bool dual = false;
        if (host.empty()) {
            asio::io_context probe;
            tcp::acceptor test(probe);
            test.open(tcp::v6(), ec);
            if (!ec) {
                test.set_option(asio::ip::v6_only(false), ec);
            }
            if (!ec) {
                dual = true;
                ep = tcp::endpoint(asio::ip::address_v6::any(), ep.port());
            }
            ec.clear();
        }
        // The threads below share the port through SO_REUSEPORT, which would
        // also let a second server of the same user bind beside a running
        // one and take half of its connections. A plain bind first fails
        // when anyone already listens there; it is let go before the shared
        // binds, which then have the address to themselves.
        if (ep.port() != 0) {
            asio::io_context probe;
            tcp::acceptor test(probe);
            test.open(ep.protocol(), ec);
            if (!ec && dual) {
                test.set_option(asio::ip::v6_only(false), ec);
            }
            if (!ec) {
                // Connections of an earlier run still in TIME_WAIT do not count.
                test.set_option(asio::socket_base::reuse_address(true), ec);
            }
            if (!ec) {
                test.bind(ep, ec);
            }
            if (ec) {
                return base::ErrListen(host, port, ec.message());
            }
        }
        int bound_port = 0;
        for (int i = 0; i < n; ++i) {
            auto ctx = std::make_unique<asio::io_context>(1);
            auto acc = std::make_unique<tcp::acceptor>(*ctx);
            acc->open(ep.protocol(), ec);
            if (!ec && dual) {
                acc->set_option(asio::ip::v6_only(false), ec);
            }
            if (!ec) {
                acc->set_option(asio::socket_base::reuse_address(true), ec);
                int one = 1;
                setsockopt(acc->native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
                if (bound_port != 0) {
                    ep.port(static_cast<unsigned short>(bound_port));
                }
                acc->bind(ep, ec);
            }
            if (!ec) {
                acc->listen(asio::socket_base::max_listen_connections, ec);
            }
            if (ec) {
                return base::ErrListen(host, port, ec.message());
            }
            bound_port = acc->local_endpoint().port();
            asio::co_spawn(*ctx, Accept(*acc), asio::detached);
            contexts_.push_back(std::move(ctx));
            acceptors_.push_back(std::move(acc));
        }
        asio::co_spawn(*contexts_.front(), Sweep(), asio::detached);
        for (auto& c : contexts_) {
            threads_.emplace_back([ctx = c.get(), mark = watchdog_.Add()] {
                this_thread_mark = mark;
                ctx->run();
            });
        }
        watchdog_.Start();
        return bound_port;
    }

    void Wait() {
        for (auto& t : threads_) {
            if (t.joinable()) {
                t.join();
            }
        }
    }

    void Shutdown(std::chrono::milliseconds grace) {
        stopping_.store(true);
        for (std::size_t i = 0; i < contexts_.size(); ++i) {
            asio::post(*contexts_[i], [acc = acceptors_[i].get()] {
                boost::system::error_code ec;
                acc->close(ec);
            });
        }
        auto until = std::chrono::steady_clock::now() + grace;
        while (in_flight_.load() > 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Stop();
    }

    void Stop() {
        for (auto& c : contexts_) {
            c->stop();
        }
        Wait();
        pool_.join();
        watchdog_.Stop();
    }

    std::size_t DbWaiting() { return db_gate_.Waiting(); }

private:
    // Once over half the cap is in use, a connection that waits for its next
    // request longer than the head time goes, whatever time it was given when
    // it began to wait.
    asio::awaitable<void> Sweep() {
        asio::steady_timer tick(co_await asio::this_coro::executor);
        auto period = std::min<std::chrono::steady_clock::duration>(opt_.head_timeout / 4,
                                                                    std::chrono::seconds(1));
        while (!stopping_.load()) {
            tick.expires_after(period);
            boost::system::error_code ec;
            co_await tick.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                co_return;
            }
            conns_.Sweep(opt_.head_timeout);
        }
    }

    asio::awaitable<void> Accept(tcp::acceptor& acc) {
        asio::steady_timer pause(acc.get_executor());
        while (true) {
            boost::system::error_code ec;
            tcp::socket sock =
                co_await acc.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (ec == asio::error::operation_aborted || !acc.is_open()) {
                    co_return;
                }
                // Out of descriptors the pending connection stays queued and
                // accept fails again at once: wait for some to be freed
                // instead of spinning.
                if (ec == asio::error::no_descriptors ||
                    ec == boost::system::errc::too_many_files_open_in_system) {
                    pause.expires_after(std::chrono::milliseconds(100));
                    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                }
                continue;
            }
            auto ex = acc.get_executor();
            auto conn = conns_.Admit(ex);
            if (!conn) {
                sock.close(ec);  // every place has a request in flight: closed at once
                continue;
            }
            sock.set_option(tcp::no_delay(true), ec);
            // Room for a whole front-end file in one write.
            sock.set_option(asio::socket_base::send_buffer_size(1 << 20), ec);
            asio::co_spawn(ex, Session(std::move(sock), std::move(conn)), asio::detached);
        }
    }

    static void CopyHeaders(const bhttp::fields& f, Request& req) {
        for (const auto& h : f) {
            req.headers.emplace_back(std::string(h.name_string()), std::string(h.value()));
        }
    }

    template <typename Msg>
    static void ApplyHeaders(const Response& res, Msg& m) {
        for (const auto& [k, v] : res.headers) {
            m.set(k, v);
        }
    }

    asio::awaitable<void> Session(tcp::socket sock, ConnTable::Ref conn) {
        beast::tcp_stream stream(std::move(sock));
        // Admitted by Accept; its place is given back on every way out.
        struct Place {
            ConnTable& table;
            ConnTable::Conn& c;
            ~Place() {
                c.sock = nullptr;
                table.Leave(c);
            }
        } place{conns_, *conn};
        conn->sock = &stream.socket();
        if (conns_.Evicted(*conn)) {
            co_return;  // given up before it began
        }
        beast::flat_buffer buffer;
        std::string remote;
        {
            boost::system::error_code ec;
            auto ep = stream.socket().remote_endpoint(ec);
            if (!ec) {
                auto a = ep.address();
                // IPv4 clients of a dual-stack socket keep their IPv4 form.
                if (a.is_v6() && a.to_v6().is_v4_mapped()) {
                    a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
                }
                remote = a.to_string();
            }
        }
        bool first = true;
        while (true) {
            boost::system::error_code ec;
            stream.expires_after(first || conns_.OverHalf() ? opt_.head_timeout
                                                            : opt_.keep_alive_timeout);
            first = false;
            bhttp::request_parser<bhttp::empty_body> head;
            head.header_limit(static_cast<std::uint32_t>(opt_.header_limit));
            // A body's size is judged by its route's class, after the guards.
            head.body_limit(boost::none);
            co_await bhttp::async_read_header(stream, buffer, head,
                                              asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (ec == bhttp::error::header_limit) {
                    co_await WriteSimple(stream, 431, head.get().version(), false);
                }
                co_return;
            }
            if (!conns_.Busy(*conn)) {
                co_return;  // its place went to a new connection meanwhile
            }
            // From a read head to its written reply, for the drain at shutdown.
            in_flight_.fetch_add(1);
            struct InFlight {
                std::atomic<int>* n;
                void Done() {
                    if (n != nullptr) {
                        n->fetch_sub(1);
                        n = nullptr;
                    }
                }
                ~InFlight() { Done(); }
            } in_flight{&in_flight_};
            Request req;
            req.client_ip = remote;
            req.peer_ip = remote;
            Fill(head.get(), req);
            bool keep_alive = head.get().keep_alive();
            unsigned version = head.get().version();
            auto len = head.content_length();
            bool chunked = !len && head.chunked();
            bool has_body = chunked || (len && *len > 0);

            if (!has_body && beast::websocket::is_upgrade(head.get())) {
                Response wres;
                bool matched = false;
                const WsHandlers* h = nullptr;
                auto job = [&] { h = app_.AcceptWebsocket(req, wres, matched); };
                co_await OnPool(pool_, job);
                if (matched && h != nullptr) {
                    in_flight.Done();      // a websocket is a connection, not a request
                    conn->sock = nullptr;  // the stream moves on to the websocket
                    stream.expires_never();
                    auto ws = std::make_shared<WsSession>(std::move(stream), pool_, remote,
                                                          opt_.ws_ping_period);
                    co_await ws->Run(head.release(), std::move(req), h);
                    co_return;
                }
                if (matched) {
                    co_await Write(stream, req, wres, version, false);
                    co_return;
                }
            }

            Response res;
            BodyFile body_file;
            if (!has_body) {
                if (app_.ServesFromMemory(req)) {
                    app_.Handle(req, res);
                } else if (app_.ServesFromDisk(req)) {
                    auto job = [this, &req, &res] { app_.Handle(req, res); };
                    co_await OnPool(pool_, job);
                } else if (const Route* r = app_.RouteOf(req); r != nullptr && r->urgent_when) {
                    // Whether it goes first is known once its guards have
                    // said who asks: they run before its turn at the gate.
                    App::Admission adm;
                    bool admitted = false;
                    auto admit = [&] { admitted = app_.Admit(req, res, adm); };
                    co_await Serve(req, admit, false);
                    if (admitted) {
                        auto finish = [&] { app_.Finish(req, res, adm); };
                        co_await Serve(req, finish);
                    }
                } else {
                    auto job = [this, &req, &res] { app_.Handle(req, res); };
                    co_await Serve(req, job);
                }
            } else {
                App::Admission adm;
                bool admitted = false;
                auto admit = [&] { admitted = app_.Admit(req, res, adm); };
                if (app_.ServesFromMemory(req)) {
                    admit();
                } else {
                    // The guards wait for the database only on a cache
                    // miss; the request takes its place at the gate once,
                    // for its handler, rather than queueing twice.
                    co_await Serve(req, admit, false);
                }
                if (!admitted) {
                    // The body was never read, so the connection cannot carry
                    // another request.
                    co_await Write(stream, req, res, version, false);
                    co_await LingeringClose(stream);
                    co_return;
                }
                std::uint64_t limit = app_.BodyLimit(adm);
                if (len && *len > limit) {
                    co_await WriteSimple(stream, 413, version, false);
                    co_await LingeringClose(stream);
                    co_return;
                }
                if (beast::iequals(head.get()[bhttp::field::expect], "100-continue")) {
                    bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, version};
                    co_await bhttp::async_write(stream, cont,
                                                asio::redirect_error(asio::use_awaitable, ec));
                    if (ec) {
                        co_return;
                    }
                }
                stream.expires_never();  // ReadBody keeps its own time
                std::optional<std::chrono::steady_clock::time_point> deadline;
                std::optional<RateFloor> floor;
                if (adm.cls == BodyClass::kJson) {
                    deadline = std::chrono::steady_clock::now() + opt_.body_json_timeout;
                } else {
                    floor.emplace(opt_.upload_min_rate, opt_.upload_rate_window);
                }
                // A chunked body has no length up front: it goes to the temp
                // file too and is taken back into memory when it turns out small.
                // Uploads and restores always go to the file: a thousand staff
                // uploading at once must not hold their files in memory.
                const bool json = adm.cls == BodyClass::kJson;
                if ((len && *len > opt_.body_limit) || chunked || !json) {
                    auto made = MakePrivateTemp("orvandel-body-");
                    if (!made) {
                        co_await WriteSimple(stream, 500, version, false);
                        co_return;
                    }
                    close(made->first);
                    body_file.path = made->second;
                    bhttp::request_parser<bhttp::file_body> fp(std::move(head));
                    fp.body_limit(limit);
                    fp.get().body().open(body_file.path.c_str(), beast::file_mode::write, ec);
                    if (ec) {
                        co_await WriteSimple(stream, 500, version, false);
                        co_return;
                    }
                    ec = co_await ReadBody(stream, buffer, fp, deadline, floor);
                    fp.get().body().close();
                    if (ec) {
                        body_file.Remove();
                        co_await RefuseBody(stream, ec, version);
                        co_return;
                    }
                    struct stat st {};
                    if (json && chunked && stat(body_file.path.c_str(), &st) == 0 &&
                        static_cast<std::size_t>(st.st_size) <= opt_.body_limit) {
                        std::ifstream in(body_file.path, std::ios::binary);
                        req.body.assign(std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>());
                        body_file.Remove();
                    } else {
                        req.body_file = body_file.path;
                    }
                } else {
                    bhttp::request_parser<bhttp::string_body> sp(std::move(head));
                    sp.body_limit(limit);
                    ec = co_await ReadBody(stream, buffer, sp, deadline, floor);
                    if (ec) {
                        co_await RefuseBody(stream, ec, version);
                        co_return;
                    }
                    req.body = std::move(sp.get().body());
                }
                stream.expires_after(std::chrono::minutes(10));
                // The handler's limit starts once the body is in: a large upload
                // on a slow line must not use up the time of its import. Time in
                // the worker queue still counts.
                req.arrived = base::Ctx::Clock::now();
                auto finish = [&] { app_.Finish(req, res, adm); };
                co_await Serve(req, finish);
            }
            // The request's files are not needed for the reply.
            body_file.Remove();
            req.temp_files.reset();
            if (stopping_.load()) {
                keep_alive = false;
            }
            bool ok = co_await Write(stream, req, res, version, keep_alive);
            if (!ok || !keep_alive) {
                stream.socket().shutdown(tcp::socket::shutdown_send, ec);
                co_return;
            }
            conns_.Idle(*conn);
        }
    }

    // Reads the rest of a body while it makes progress: each read waits at
    // most the idle time (and never past the deadline, nor past the moment the
    // body would fall under its rate floor). A timer cancels the read rather
    // than the stream's own expiry, which would close the socket before the
    // 408 is written.
    template <typename Parser>
    asio::awaitable<boost::system::error_code> ReadBody(
        beast::tcp_stream& stream,
        beast::flat_buffer& buffer,
        Parser& p,
        std::optional<std::chrono::steady_clock::time_point> deadline,
        std::optional<RateFloor>& floor) {
        boost::system::error_code ec;
        asio::steady_timer timer(stream.get_executor());
        struct Arm {
            bool active = true;
            bool fired = false;
        };
        while (!p.is_done()) {
            auto now = std::chrono::steady_clock::now();
            auto wait = now + opt_.body_idle_timeout;
            if (deadline && *deadline < wait) {
                wait = *deadline;
            }
            if (floor) {
                wait = std::min(wait, floor->Breach());
                if (wait <= now) {
                    co_return beast::error::timeout;
                }
            }
            auto arm = std::make_shared<Arm>();
            timer.expires_at(wait);
            auto& sock = stream.socket();
            timer.async_wait([arm, &sock](boost::system::error_code tec) {
                // Inactive: the read it was set for is over, and the socket
                // may be gone.
                if (!tec && arm->active) {
                    arm->fired = true;
                    boost::system::error_code ignored;
                    sock.cancel(ignored);
                }
            });
            std::size_t got = co_await bhttp::async_read_some(
                stream, buffer, p, asio::redirect_error(asio::use_awaitable, ec));
            if (floor) {
                floor->Add(got);
            }
            arm->active = false;
            timer.cancel();
            if (arm->fired) {
                co_return beast::error::timeout;
            }
            if (ec) {
                co_return ec;
            }
        }
        co_return ec;
    }

    // The reply to a body that could not be read in full, where one is owed.
    asio::awaitable<void> RefuseBody(beast::tcp_stream& stream,
                                     boost::system::error_code ec,
                                     unsigned version) {
        if (ec == bhttp::error::body_limit) {
            co_await WriteSimple(stream, 413, version, false);
            co_await LingeringClose(stream);
        } else if (ec == beast::error::timeout) {
            co_await WriteSimple(stream, 408, version, false);
            co_await LingeringClose(stream);
        }
    }

    // Ends a connection whose request body was not read: the client may still
    // be sending it, and closing at once would reset the connection before the
    // client reads the reply. What arrives meanwhile is dropped, not kept.
    static asio::awaitable<void> LingeringClose(beast::tcp_stream& stream) {
        boost::system::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream.expires_after(std::chrono::seconds(2));
        char scratch[16 * 1024];
        std::size_t total = 0;
        while (!ec && total < 64 * 1024 * 1024) {
            total += co_await stream.async_read_some(asio::buffer(scratch),
                                                     asio::redirect_error(asio::use_awaitable, ec));
        }
    }

    template <typename Msg>
    void Fill(Msg& m, Request& req) {
        req.method = std::string(m.method_string());
        req.target = std::string(m.target());
        auto q = req.target.find('?');
        req.path = req.target.substr(0, q);
        if (q != std::string::npos) {
            req.raw_query = req.target.substr(q + 1);
        }
        CopyHeaders(m, req);
        if (opt_.behind_proxy && !opt_.proxy_ip_header.empty()) {
            req.client_ip = req.Header(opt_.proxy_ip_header);
        }
    }

    asio::awaitable<void> WriteSimple(beast::tcp_stream& stream,
                                      int status,
                                      unsigned version,
                                      bool keep) {
        bhttp::response<bhttp::string_body> m{static_cast<bhttp::status>(status), version};
        m.set(bhttp::field::content_type, "text/plain; charset=utf-8");
        m.body() = ReasonPhrase(status);
        m.keep_alive(keep);
        m.prepare_payload();
        boost::system::error_code ec;
        co_await bhttp::async_write(stream, m, asio::redirect_error(asio::use_awaitable, ec));
    }

    asio::awaitable<bool> Write(
        beast::tcp_stream& stream, Request& req, Response& res, unsigned version, bool keep_alive) {
        boost::system::error_code ec;
        auto status = static_cast<bhttp::status>(res.status);
        bool head = req.method == "HEAD";
        if (res.stream) {
            bhttp::response<bhttp::empty_body> m{status, version};
            ApplyHeaders(res, m);
            m.chunked(true);
            m.keep_alive(false);
            bhttp::response_serializer<bhttp::empty_body> sr{m};
            co_await bhttp::async_write_header(stream, sr,
                                               asio::redirect_error(asio::use_awaitable, ec));
            while (!ec) {
                std::string chunk;
                bool more = false;
                auto job = [&] {
                    try {
                        more = res.stream(chunk);
                    } catch (...) {
                        more = false;
                    }
                };
                co_await OnPool(pool_, job);
                if (!chunk.empty()) {
                    co_await asio::async_write(stream, bhttp::make_chunk(asio::buffer(chunk)),
                                               asio::redirect_error(asio::use_awaitable, ec));
                }
                if (!more) {
                    break;
                }
            }
            if (!ec) {
                co_await asio::async_write(stream, bhttp::make_chunk_last(),
                                           asio::redirect_error(asio::use_awaitable, ec));
            }
            co_return false;
        }
        if (res.file || !res.file_path.empty()) {
            std::shared_ptr<const OpenFile> file = res.file;
            std::uint64_t offset = res.file_offset;
            std::uint64_t length = res.file_length;
            if (!file) {
                // A download built for this reply: sent whole, from the start.
                auto open = [&] {
                    int fd = ::open(res.file_path.c_str(), O_RDONLY | O_CLOEXEC);
                    if (fd < 0) {
                        return;
                    }
                    file = std::make_shared<const OpenFile>(fd);
                    if (res.remove_file) {
                        unlink(res.file_path.c_str());  // the open descriptor keeps the data
                    }
                    struct stat st {};
                    if (fstat(fd, &st) != 0) {
                        file.reset();
                        return;
                    }
                    offset = 0;
                    length = static_cast<std::uint64_t>(st.st_size);
                };
                co_await OnPool(pool_, open);
            }
            if (!file) {
                bhttp::response<bhttp::string_body> nf{bhttp::status::not_found, version};
                nf.set(bhttp::field::content_type, "text/plain; charset=utf-8");
                nf.body() = "Cannot " + req.method + " " + req.path;
                nf.keep_alive(keep_alive);
                nf.prepare_payload();
                co_await bhttp::async_write(stream, nf,
                                            asio::redirect_error(asio::use_awaitable, ec));
                co_return !ec;
            }
            bhttp::response<bhttp::empty_body> m{status, version};
            ApplyHeaders(res, m);
            m.keep_alive(keep_alive);
            m.content_length(length);
            bhttp::response_serializer<bhttp::empty_body> sr{m};
            co_await bhttp::async_write_header(stream, sr,
                                               asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                co_return false;
            }
            if (head) {
                co_return true;
            }
            co_return co_await SendFile(stream, file->Fd(), offset, length);
        }
        std::string_view body = res.body.empty() ? res.body_view : std::string_view(res.body);
        bhttp::response<bhttp::span_body<const char>> m{status, version};
        ApplyHeaders(res, m);
        m.keep_alive(keep_alive);
        m.body() = boost::span<const char>(body.data(), body.size());
        m.prepare_payload();
        if (head) {
            bhttp::response_serializer<bhttp::span_body<const char>> sr{m};
            co_await bhttp::async_write_header(stream, sr,
                                               asio::redirect_error(asio::use_awaitable, ec));
        } else {
            co_await bhttp::async_write(stream, m, asio::redirect_error(asio::use_awaitable, ec));
        }
        co_return !ec;
    }

    // Sends length bytes of the file from offset straight from the page
    // cache to the socket. The copying runs on the worker pool, where a read
    // that waits for the disk holds no network thread; a full socket is waited
    // for here, at most the body idle time without progress. False when the
    // bytes could not all be sent (the file shrank, the peer went): the
    // connection then cannot carry another reply.
    asio::awaitable<bool> SendFile(beast::tcp_stream& stream,
                                   int fd,
                                   std::uint64_t offset,
                                   std::uint64_t length) {
        auto& sock = stream.socket();
        boost::system::error_code ec;
        sock.native_non_blocking(true, ec);
        if (ec) {
            co_return false;
        }
        off_t off = static_cast<off_t>(offset);
        std::uint64_t left = length;
        asio::steady_timer timer(stream.get_executor());
        while (left > 0) {
            int err = 0;
            auto job = [&] {
                while (left > 0) {
                    ssize_t n = ::sendfile(sock.native_handle(), fd, &off,
                                           static_cast<std::size_t>(std::min<std::uint64_t>(
                                               left, std::uint64_t{1} << 30)));
                    if (n > 0) {
                        left -= static_cast<std::uint64_t>(n);
                        continue;
                    }
                    err = n == 0 ? EIO : errno;
                    if (err != EINTR) {
                        return;
                    }
                }
            };
            co_await OnPool(pool_, job);
            if (left == 0) {
                break;
            }
            if (err != EAGAIN && err != EWOULDBLOCK) {
                co_return false;
            }
            struct Arm {
                bool active = true;
                bool fired = false;
            };
            auto arm = std::make_shared<Arm>();
            timer.expires_after(opt_.body_idle_timeout);
            timer.async_wait([arm, &sock](boost::system::error_code tec) {
                // Inactive: the wait it was set for is over.
                if (!tec && arm->active) {
                    arm->fired = true;
                    boost::system::error_code ignored;
                    sock.cancel(ignored);
                }
            });
            co_await sock.async_wait(tcp::socket::wait_write,
                                     asio::redirect_error(asio::use_awaitable, ec));
            arm->active = false;
            timer.cancel();
            if (arm->fired || ec) {
                co_return false;
            }
        }
        co_return true;
    }

    App& app_;
    const Options& opt_;
    // Runs a step of the request in a fiber on this network thread; what
    // blocks in it goes to the worker pool at its own call (base::Blocking).
    template <typename F>
    asio::awaitable<void> Serve(Request& req, F& job, bool gated = true) {
        static const std::string kNoRoute = "(no route)";
        const Route* r = app_.RouteOf(req);
        const std::string* name = r != nullptr ? &r->name : &kNoRoute;
        if ((r != nullptr && r->work == Work::kMemory) || !gated) {
            co_await InFiber(job, name, life_, pool_);
            co_return;
        }
        // A route urgent only for some of its requests has marked those
        // after its guards.
        const bool first = r != nullptr && r->urgent &&
                           (!r->urgent_when || (req.ctx.turn && req.ctx.turn->urgent));
        const bool in =
            co_await db_gate_.Enter(first ? base::Priority::kFirst : base::Priority::kFresh);
        if (!in) {
            req.late = true;
            co_await InFiber(job, name, life_, pool_);
            co_return;
        }
        struct Leave {
            Gate& g;
            ~Leave() { g.Leave(); }
        } leave{db_gate_};
        co_await InFiber(job, name, life_, pool_);
    }

    std::shared_ptr<LoopsLife> life_ = std::make_shared<LoopsLife>();
    ConnTable conns_;
    asio::thread_pool pool_;
    Gate db_gate_;
    Watchdog watchdog_;
    std::atomic<int> in_flight_{0};
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;
    std::vector<std::thread> threads_;
};

App::Impl::Impl() = default;
App::Impl::~Impl() = default;
App::~App() = default;

base::Result<int> App::Start(const std::string& host, const std::string& port) {
    impl_->server = std::make_unique<ServerCore>(*this, opt_);
    return impl_->server->Start(host, port);
}

base::Status App::Listen(const std::string& host, const std::string& port) {
    auto r = Start(host, port);
    if (!r) {
        return r.error();
    }
    impl_->server->Wait();
    return base::Ok();
}

void App::Shutdown(std::chrono::milliseconds grace) {
    if (impl_->server) {
        impl_->server->Shutdown(grace);
    }
}

std::size_t App::DbWaiting() const { return impl_->server ? impl_->server->DbWaiting() : 0; }

void App::Stop() {
    if (impl_->server) {
        impl_->server->Stop();
    }
}

}  // namespace web
