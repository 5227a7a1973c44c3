#include "internal/component/database.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/base/clock.hpp"
#include "internal/base/errors.hpp"
#include "internal/base/fiber.hpp"
#include "internal/base/gate_queue.hpp"
#include "internal/component/db_session.hpp"
#include "internal/config/test_settings.hpp"
#include "internal/util/hai/hai.hpp"

namespace component {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string Quote(const std::string& v) {
    std::string out = "'";
    for (char c : v) {
        if (c == '\'' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// When every connection is in use, requests wait in the pool, let in and
// turned away by the admission policy of every queue for the database
// (GateQueue): a request that has had a connection before (its statements
// have begun at the database) or that goes first from the start (a finish)
// keeps its whole limit. Besides, a request whose time left is shorter than
// a connection is usually held is turned away as soon as that is known.
// A returned connection is handed straight to the waiter chosen, so a new
// arrival cannot take it first and a waiter whose time runs out just as it
// is handed one still gets it.
class pgPool final : public Pool, public std::enable_shared_from_this<pgPool> {
public:
    pgPool(std::string conninfo, Limits limits, std::shared_ptr<const base::Clock> clock)
        : conninfo_(std::move(conninfo)),
          limits_(limits),
          clock_(clock ? std::move(clock) : base::MachineClock()),
          queue_(limits.queue) {
        if (limits_.max_open > 0 && limits_.max_idle > limits_.max_open) {
            limits_.max_idle = limits_.max_open;
        }
    }

    domain::Result<Lease> Acquire(const base::Ctx& ctx) override {
        const auto priority = ctx.turn && (ctx.turn->admitted || ctx.turn->urgent)
                                  ? base::Priority::kFirst
                                  : base::Priority::kFresh;
        std::unique_lock<std::mutex> lock(mu_);
        std::shared_ptr<Waiter> me;
        while (true) {
            auto now = clock_->Now();
            if (me && me->queued) {
                // The time of its wait is up: it gives up, or waits on in
                // its place.
                if (auto refused = Refuse(lock, ctx, me, now)) {
                    return *refused;
                }
            } else {
                // Arriving, or chosen to open a connection in place of one
                // that closed.
                while (queue_.Empty() && !idle_.empty()) {
                    Idle it = TakeIdle();
                    if (Expired(it, now)) {
                        --open_;
                        lock.unlock();
                        it.conn.reset();  // closed outside the lock: it may wait on its socket
                        lock.lock();
                        continue;
                    }
                    return Give(ctx, std::move(it));
                }
                if (limits_.max_open <= 0 || open_ < limits_.max_open) {
                    ++open_;
                    lock.unlock();
                    try {
                        auto c = std::make_unique<PgConn>(conninfo_);
                        return Give(ctx, Idle{std::move(c), clock_->Now(), {}});
                    } catch (const std::exception& e) {
                        lock.lock();
                        --open_;
                        WakeOne(lock);
                        return domain::Error{domain::Error::Kind::kSystem, e.what()};
                    }
                }
                if (!me) {
                    me = std::make_shared<Waiter>();
                    me->since = now;
                    if (auto refused = Refuse(lock, ctx, me, now)) {
                        return *refused;
                    }
                }
                // One whose place was taken by an arrival keeps its place
                // in the queue by its own arrival.
                queue_.Push(me, me->since, priority);
                me->queued = true;
            }
            auto until = ctx.deadline;
            if (priority == base::Priority::kFresh) {
                until = std::min(until, queue_.NextCheck(me->since, now));
            }
            lock.unlock();
            me->sig.Wait(until, *clock_);
            lock.lock();
            if (me->handed.conn) {
                return Give(ctx, std::move(me->handed));
            }
            me->sig.Reset();
        }
    }

    int MaxOpen() const override { return limits_.max_open; }
    int InUse() override {
        std::lock_guard<std::mutex> lock(mu_);
        return open_ - static_cast<int>(idle_.size());
    }
    std::size_t Waiting() override {
        std::lock_guard<std::mutex> lock(mu_);
        return queue_.Size();
    }
    const base::Clock& QueueClock() const override { return *clock_; }

protected:
    void Return(std::unique_ptr<PgConn> c,
                SteadyClock::time_point born,
                SteadyClock::time_point since,
                bool broken) override {
        std::unique_ptr<PgConn> drop;
        std::unique_lock<std::mutex> lock(mu_);
        const auto now = clock_->Now();
        const auto held = now - since;
        // What a request holds a connection for, smoothed over the last
        // sixteen or so; a long import counts as one second.
        held_ += (std::min<SteadyClock::duration>(held, std::chrono::seconds(1)) - held_) / 16;
        Idle it{std::move(c), born, now};
        bool usable = !broken && it.conn && it.conn->IsOpen() && !Expired(it, it.idle_since);
        if (usable && !queue_.Empty()) {
            auto next = Take(it.idle_since);
            next->handed = std::move(it);
            lock.unlock();
            next->sig.Set();
            return;
        }
        if (usable && static_cast<int>(idle_.size()) < limits_.max_idle) {
            idle_.push_back(std::move(it));
        } else {
            --open_;
            drop = std::move(it.conn);
        }
        WakeOne(lock);
    }

private:
    struct Idle {
        std::unique_ptr<PgConn> conn;
        SteadyClock::time_point born;
        SteadyClock::time_point idle_since;
    };

    struct Waiter {
        base::Signal sig;
        Idle handed;  // the connection given to it by Return
        SteadyClock::time_point since;
        bool queued = false;  // under mu_
    };

    Lease Give(const base::Ctx& ctx, Idle it) {
        if (ctx.turn) {
            ctx.turn->admitted = true;
        }
        return Lease(this, std::move(it.conn), it.born, clock_->Now());
    }

    // Called with the lock held: whether a waiter must give up now, with the
    // reply of its time limit; if so it has left the queue, and the lock may
    // have been let go.
    std::optional<domain::Error> Refuse(std::unique_lock<std::mutex>& lock,
                                        const base::Ctx& ctx,
                                        const std::shared_ptr<Waiter>& w,
                                        SteadyClock::time_point now) {
        // Past its time, or it could not finish in time once it had the
        // connection.
        if (now >= ctx.deadline || (ctx.HasDeadline() && ctx.deadline - now < held_)) {
            Leave(w, now);
            return domain::ErrDeadline();
        }
        if (!w->queued || !queue_.Shed(w, now)) {
            return std::nullopt;
        }
        w->queued = false;
        ++refused_;
        // One line a second at most while requests are turned away, so the
        // log shows a machine too small for its load.
        if (now - reported_ >= std::chrono::seconds(1)) {
            const auto n = refused_;
            const auto waiting = queue_.Size();
            refused_ = 0;
            reported_ = now;
            lock.unlock();
            hai::Warn(ctx, fmt::format("database busy: {} requests turned away since the "
                                       "last report, {} waiting for a connection",
                                       n, waiting));
        }
        return domain::ErrDeadline();
    }

    // Called with the lock held.
    void Leave(const std::shared_ptr<Waiter>& w, SteadyClock::time_point now) {
        if (w->queued) {
            queue_.Remove(w, now);
            w->queued = false;
        }
    }

    // Called with the lock held, with the queue not empty: the waiter served
    // next, out of the queue.
    std::shared_ptr<Waiter> Take(SteadyClock::time_point now) {
        auto w = std::move(*queue_.Pop(now));
        w->queued = false;
        return w;
    }

    // Called with the lock held. The most recently returned connection whose
    // socket is registered with this thread's loop, else the most recently
    // returned one: a connection that stays on one network thread is never
    // registered again.
    Idle TakeIdle() {
        auto pick = std::prev(idle_.end());
        if (const void* here = base::CurrentLoop()) {
            for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
                const auto& w = it->conn->watch;
                if (w && w->Loop() == here) {
                    pick = std::prev(it.base());
                    break;
                }
            }
        }
        Idle it = std::move(*pick);
        idle_.erase(pick);
        return it;
    }

    // Called with the lock held; releases it. A connection's place came free
    // (one closed): the next waiter tries to open one.
    void WakeOne(std::unique_lock<std::mutex>& lock) {
        std::shared_ptr<Waiter> next;
        if (!queue_.Empty()) {
            next = Take(clock_->Now());
        }
        lock.unlock();
        if (next) {
            next->sig.Set();
        }
    }

    bool Expired(const Idle& it, SteadyClock::time_point now) const {
        if (limits_.max_lifetime.count() > 0 && now - it.born >= limits_.max_lifetime) {
            return true;
        }
        if (limits_.max_idle_time.count() > 0 && now - it.idle_since >= limits_.max_idle_time) {
            return true;
        }
        return false;
    }

    std::string conninfo_;
    Limits limits_;
    const std::shared_ptr<const base::Clock> clock_;
    std::mutex mu_;
    base::GateQueue<std::shared_ptr<Waiter>> queue_;
    std::deque<Idle> idle_;
    int open_ = 0;
    SteadyClock::duration held_{};
    std::uint64_t refused_ = 0;  // turned away for the queue's sake, not yet logged
    SteadyClock::time_point reported_{};
};

class dbRepository final : public domain::DbRepository {
public:
    explicit dbRepository(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    domain::Result<std::unique_ptr<domain::Tx>> Begin(const base::Ctx& ctx) override {
        return Open(ctx, false);
    }

    domain::Result<std::unique_ptr<domain::Tx>> BeginSnapshot(const base::Ctx& ctx) override {
        return Open(ctx, true);
    }

    base::Ctx Shared(const base::Ctx& ctx) override {
        base::Ctx c = ctx;
        if (!c.db_share) {
            c.db_share = std::make_shared<base::DbShare>(pool_.get(), std::this_thread::get_id());
        }
        return c;
    }

private:
    domain::Result<std::unique_ptr<domain::Tx>> Open(const base::Ctx& ctx, bool snapshot) {
        if (ctx.Expired()) {
            return domain::ErrDeadline();
        }
        auto lease = pool_->Acquire(ctx);
        if (!lease) {
            return lease.error();
        }
        try {
            return std::unique_ptr<domain::Tx>(new PgTx(std::move(*lease), ctx, snapshot));
        } catch (const std::exception& e) {
            return ToError(e);
        }
    }

    std::shared_ptr<Pool> pool_;
};

}  // namespace

Pool::Lease::Lease(Pool* pool,
                   std::unique_ptr<PgConn> c,
                   std::chrono::steady_clock::time_point born,
                   std::chrono::steady_clock::time_point since)
    : pool_(pool), conn_(std::move(c)), born_(born), since_(since) {}

Pool::Lease::Lease(Lease&& o) noexcept
    : pool_(o.pool_),
      conn_(std::move(o.conn_)),
      born_(o.born_),
      since_(o.since_),
      broken_(o.broken_) {
    o.pool_ = nullptr;
}

Pool::Lease& Pool::Lease::operator=(Lease&& o) noexcept {
    if (this != &o) {
        Release();
        pool_ = o.pool_;
        conn_ = std::move(o.conn_);
        born_ = o.born_;
        since_ = o.since_;
        broken_ = o.broken_;
        o.pool_ = nullptr;
    }
    return *this;
}

Pool::Lease::~Lease() { Release(); }

void Pool::Lease::Release() {
    if (pool_ != nullptr && conn_) {
        pool_->Return(std::move(conn_), born_, since_, broken_);
    }
    pool_ = nullptr;
}

std::string ConnectionInfo(const config::Config::DatabasePart& db) {
    std::string s = "host=" + Quote(db.Host) + " user=" + Quote(db.User) +
                    " password=" + Quote(db.Pass) + " dbname=" + Quote(db.Name) +
                    " port=" + Quote(db.Port) + " sslmode=disable";
    if (!db.Tz.empty()) {
        // Blanks inside options are escaped with a backslash by libpq's rules.
        std::string tz;
        for (char c : db.Tz) {
            if (c == ' ' || c == '\\') {
                tz.push_back('\\');
            }
            tz.push_back(c);
        }
        s += " options=" + Quote("-c TimeZone=" + tz);
    }
    return s;
}

namespace {

bool IsAddress(const std::string& host) {
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The addresses of a name, in the order the resolver gives them.
std::vector<std::string> Addresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> out;
    // The resolver may wait on the network: in a fiber it runs on the pool.
    if (base::Blocking([&] { return getaddrinfo(host.c_str(), nullptr, &hints, &found); }) != 0) {
        return out;
    }
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* at =
            a->ai_family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) &&
            inet_ntop(a->ai_family, at, text, sizeof text) != nullptr &&
            std::find(out.begin(), out.end(), text) == out.end()) {
            out.emplace_back(text);
        }
    }
    freeaddrinfo(found);
    return out;
}

}  // namespace

std::string ResolvedConnectionInfo(const config::Config::DatabasePart& db) {
    const std::string& host = db.Host;
    if (host.empty() || host[0] == '/' || host[0] == '@' || host.find(',') != std::string::npos ||
        IsAddress(host)) {
        return ConnectionInfo(db);
    }
    auto addrs = Addresses(host);
    if (addrs.empty()) {
        return ConnectionInfo(db);
    }
    // One host entry per address, so libpq tries each in turn as it would
    // have after its own lookup.
    config::Config::DatabasePart each = db;
    std::string hostaddr;
    each.Host.clear();
    for (std::size_t i = 0; i < addrs.size(); ++i) {
        if (i > 0) {
            each.Host += ",";
            hostaddr += ",";
        }
        each.Host += host;
        hostaddr += addrs[i];
    }
    return ConnectionInfo(each) + " hostaddr=" + Quote(hostaddr);
}

domain::Result<std::shared_ptr<Pool>> GetDatabaseConnection(
    const config::Config::DatabasePart& db, std::shared_ptr<const base::Clock> clock) {
    Pool::Limits limits;
    limits.max_lifetime = std::chrono::minutes(db.ConnMaxLifetime > 0 ? db.ConnMaxLifetime : 0);
    limits.max_idle_time = std::chrono::minutes(db.ConnMaxIdleTime > 0 ? db.ConnMaxIdleTime : 0);
    limits.max_idle = db.ConnMaxIdleSize > 0 ? db.ConnMaxIdleSize : 0;
    limits.max_open = db.ConnMaxOpenSize > 0 ? db.ConnMaxOpenSize : 0;
    limits.queue = config::QueueLimits();
    auto pool = std::make_shared<pgPool>(ResolvedConnectionInfo(db), limits, std::move(clock));
    auto ping = Run(*pool, base::Ctx::Background(), [](Db& w) -> domain::Status {
        w.Exec("SELECT 1");
        return domain::Ok();
    });
    if (!ping) {
        return ping.error();
    }
    return std::shared_ptr<Pool>(pool);
}

std::unique_ptr<domain::DbRepository> NewDbRepository(std::shared_ptr<Pool> pool) {
    return std::make_unique<dbRepository>(std::move(pool));
}

}  // namespace component
