#include "internal/component/database.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>

#include "internal/base/errors.hpp"
#include "internal/base/fiber.hpp"
#include "internal/component/db_session.hpp"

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

class pgPool final : public Pool, public std::enable_shared_from_this<pgPool> {
public:
    pgPool(std::string conninfo, Limits limits) : conninfo_(std::move(conninfo)), limits_(limits) {
        if (limits_.max_open > 0 && limits_.max_idle > limits_.max_open) {
            limits_.max_idle = limits_.max_open;
        }
    }

    domain::Result<Lease> Acquire(const base::Ctx& ctx) override {
        std::unique_lock<std::mutex> lock(mu_);
        while (true) {
            auto now = SteadyClock::now();
            while (!idle_.empty()) {
                Idle it = TakeIdle();
                if (Expired(it, now)) {
                    --open_;
                    lock.unlock();
                    it.conn.reset();  // closed outside the lock: it may wait on its socket
                    lock.lock();
                    continue;
                }
                return Lease(this, std::move(it.conn), it.born);
            }
            if (limits_.max_open <= 0 || open_ < limits_.max_open) {
                ++open_;
                lock.unlock();
                try {
                    auto c = std::make_unique<PgConn>(conninfo_);
                    return Lease(this, std::move(c), SteadyClock::now());
                } catch (const std::exception& e) {
                    lock.lock();
                    --open_;
                    WakeOne(lock);
                    return domain::Error{domain::Error::Kind::kSystem, e.what()};
                }
            }
            // Waiters are woken in turn as connections come back; a waiter
            // that is woken retries from the top, so a new arrival may take
            // the connection first, as with a condition variable.
            auto w = std::make_shared<Waiter>();
            waiters_.push_back(w);
            lock.unlock();
            w->sig.Wait(ctx.deadline);
            lock.lock();
            if (!w->woken) {
                std::erase(waiters_, w);
            }
            if (SteadyClock::now() >= ctx.deadline) {
                if (w->woken) {
                    // The wake came as the time ran out: it goes to the next
                    // waiter, or no one takes the connection it was for.
                    WakeOne(lock);
                }
                return domain::ErrDeadline();
            }
        }
    }

    int MaxOpen() const override { return limits_.max_open; }

protected:
    void Return(std::unique_ptr<PgConn> c, SteadyClock::time_point born, bool broken) override {
        std::unique_ptr<PgConn> drop;
        std::unique_lock<std::mutex> lock(mu_);
        Idle it{std::move(c), born, SteadyClock::now()};
        bool keep = !broken && it.conn && it.conn->IsOpen() &&
                    static_cast<int>(idle_.size()) < limits_.max_idle &&
                    !Expired(it, it.idle_since);
        if (keep) {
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

    // A request waiting for a connection. Whether it was woken is decided
    // under the pool's lock, so a waiter whose time runs out knows whether a
    // wake was handed to it meanwhile.
    struct Waiter {
        base::Signal sig;
        bool woken = false;
    };

    // Called with the lock held; releases it.
    void WakeOne(std::unique_lock<std::mutex>& lock) {
        std::shared_ptr<Waiter> next;
        if (!waiters_.empty()) {
            next = std::move(waiters_.front());
            waiters_.pop_front();
            next->woken = true;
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
    std::mutex mu_;
    std::deque<std::shared_ptr<Waiter>> waiters_;
    std::deque<Idle> idle_;
    int open_ = 0;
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
                   std::chrono::steady_clock::time_point born)
    : pool_(pool), conn_(std::move(c)), born_(born) {}

Pool::Lease::Lease(Lease&& o) noexcept
    : pool_(o.pool_), conn_(std::move(o.conn_)), born_(o.born_), broken_(o.broken_) {
    o.pool_ = nullptr;
}

Pool::Lease& Pool::Lease::operator=(Lease&& o) noexcept {
    if (this != &o) {
        Release();
        pool_ = o.pool_;
        conn_ = std::move(o.conn_);
        born_ = o.born_;
        broken_ = o.broken_;
        o.pool_ = nullptr;
    }
    return *this;
}

Pool::Lease::~Lease() { Release(); }

void Pool::Lease::Release() {
    if (pool_ != nullptr && conn_) {
        pool_->Return(std::move(conn_), born_, broken_);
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
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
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
    const config::Config::DatabasePart& db) {
    Pool::Limits limits;
    limits.max_lifetime = std::chrono::minutes(db.ConnMaxLifetime > 0 ? db.ConnMaxLifetime : 0);
    limits.max_idle_time = std::chrono::minutes(db.ConnMaxIdleTime > 0 ? db.ConnMaxIdleTime : 0);
    limits.max_idle = db.ConnMaxIdleSize > 0 ? db.ConnMaxIdleSize : 0;
    limits.max_open = db.ConnMaxOpenSize > 0 ? db.ConnMaxOpenSize : 0;
    auto pool = std::make_shared<pgPool>(ResolvedConnectionInfo(db), limits);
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
