#include "internal/component/database.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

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
                Idle it = std::move(idle_.back());
                idle_.pop_back();
                if (Expired(it, now)) {
                    --open_;
                    continue;  // closed by leaving scope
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
                    cv_.notify_one();
                    return domain::Fail({domain::Error::Kind::kSystem, e.what()});
                }
            }
            if (ctx.HasDeadline()) {
                if (cv_.wait_until(lock, ctx.deadline) == std::cv_status::timeout &&
                    SteadyClock::now() >= ctx.deadline) {
                    return domain::Fail(domain::ErrDeadline());
                }
            } else {
                cv_.wait(lock);
            }
        }
    }

    int MaxOpen() const override { return limits_.max_open; }

protected:
    void Return(std::unique_ptr<PgConn> c, SteadyClock::time_point born, bool broken) override {
        std::unique_ptr<PgConn> drop;
        {
            std::lock_guard<std::mutex> lock(mu_);
            Idle it{std::move(c), born, SteadyClock::now()};
            bool keep = !broken && it.conn && it.conn->c.is_open() &&
                        static_cast<int>(idle_.size()) < limits_.max_idle &&
                        !Expired(it, it.idle_since);
            if (keep) {
                idle_.push_back(std::move(it));
            } else {
                --open_;
                drop = std::move(it.conn);
            }
        }
        cv_.notify_one();
    }

private:
    struct Idle {
        std::unique_ptr<PgConn> conn;
        SteadyClock::time_point born;
        SteadyClock::time_point idle_since;
    };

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
    std::condition_variable cv_;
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

private:
    domain::Result<std::unique_ptr<domain::Tx>> Open(const base::Ctx& ctx, bool snapshot) {
        if (ctx.Expired()) {
            return domain::Fail(domain::ErrDeadline());
        }
        auto lease = pool_->Acquire(ctx);
        if (!lease) {
            return domain::Fail(lease.error());
        }
        try {
            return std::unique_ptr<domain::Tx>(new PgTx(std::move(*lease), ctx, snapshot));
        } catch (const std::exception& e) {
            return domain::Fail(FromPqxx(e));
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

PgTx::PgTx(Pool::Lease lease, const base::Ctx& ctx, bool snapshot)
    : lease_(std::move(lease)), ctx_(ctx) {
    try {
        ApplyDeadline(lease_.Pg(), ctx);
        work_ = std::make_unique<pqxx::work>(lease_.Pg().c);
        if (snapshot) {
            work_->exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY");
        }
    } catch (const std::exception& e) {
        if (ConnectionFault(e, lease_.Pg())) {
            lease_.MarkBroken();
        }
        throw;
    }
}

PgTx::~PgTx() {
    if (!done_ && work_) {
        try {
            work_->abort();
        } catch (...) {
            lease_.MarkBroken();
        }
    }
}

domain::Status PgTx::Commit() {
    struct AfterCommit {
        std::vector<std::function<void()>>& hooks;
        ~AfterCommit() {
            for (auto& f : hooks) {
                f();
            }
            hooks.clear();
        }
    } after{after_commit_};
    try {
        work_->commit();
        done_ = true;
        return domain::Ok();
    } catch (const std::exception& e) {
        done_ = true;
        if (ConnectionFault(e, lease_.Pg())) {
            lease_.MarkBroken();
        }
        return domain::Fail(FromPqxx(e));
    }
}

bool ConnectionFault(const std::exception& e, PgConn& conn) {
    if (dynamic_cast<const pqxx::broken_connection*>(&e) != nullptr || !conn.c.is_open()) {
        return true;
    }
    if (const auto* s = dynamic_cast<const pqxx::sql_error*>(&e)) {
        // Class 08 is a connection exception; 57P01..57P03 end the backend.
        const std::string& state = s->sqlstate();
        return state.rfind("08", 0) == 0 || state.rfind("57P0", 0) == 0;
    }
    // A rolled-back transaction leaves a sound session, unless the commit's
    // outcome is unknown. Anything else libpq reports outside a statement's
    // own result (a lost socket, "not connected") leaves the session in doubt.
    if (dynamic_cast<const pqxx::transaction_rollback*>(&e) != nullptr) {
        return dynamic_cast<const pqxx::statement_completion_unknown*>(&e) != nullptr;
    }
    return dynamic_cast<const pqxx::failure*>(&e) != nullptr;
}

namespace {
std::string TrimmedWhat(const std::exception& e) {
    std::string what = e.what();
    while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) {
        what.pop_back();
    }
    return what;
}
}  // namespace

domain::Error FromPqxx(const std::exception& e) {
    if (const auto* s = dynamic_cast<const pqxx::sql_error*>(&e)) {
        if (s->sqlstate() == "57014") {
            return domain::ErrDeadline();
        }
        if (s->sqlstate() == "23505") {
            return {domain::Error::Kind::kDuplicate, TrimmedWhat(e)};
        }
        // A value the request brought that the database cannot take: text
        // that is not UTF-8, or too long for its column's index.
        if (s->sqlstate() == "22021" || s->sqlstate() == "54000") {
            return {domain::Error::Kind::kUnstorable, TrimmedWhat(e)};
        }
    }
    return {domain::Error::Kind::kSystem, TrimmedWhat(e)};
}

void ApplyDeadline(PgConn& conn, const base::Ctx& ctx) {
    long long want = 0;
    if (ctx.HasDeadline()) {
        want = (ctx.RemainingMs() + 999) / 1000 * 1000;
    }
    if (want == conn.timeout_ms) {
        return;
    }
    conn.timeout_ms = -1;  // unknown until the SET has gone through
    pqxx::nontransaction w(conn.c);
    w.exec("SET statement_timeout = " + std::to_string(want));
    conn.timeout_ms = want;
}

std::string TextArray(const std::vector<std::string>& items) {
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        out.push_back('"');
        for (char c : items[i]) {
            if (c == '"' || c == '\\') {
                out.push_back('\\');
            }
            out.push_back(c);
        }
        out.push_back('"');
    }
    out.push_back('}');
    return out;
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

domain::Result<std::shared_ptr<Pool>> GetDatabaseConnection(
    const config::Config::DatabasePart& db) {
    Pool::Limits limits;
    limits.max_lifetime = std::chrono::minutes(db.ConnMaxLifetime > 0 ? db.ConnMaxLifetime : 0);
    limits.max_idle_time = std::chrono::minutes(db.ConnMaxIdleTime > 0 ? db.ConnMaxIdleTime : 0);
    limits.max_idle = db.ConnMaxIdleSize > 0 ? db.ConnMaxIdleSize : 0;
    limits.max_open = db.ConnMaxOpenSize > 0 ? db.ConnMaxOpenSize : 0;
    auto pool = std::make_shared<pgPool>(ConnectionInfo(db), limits);
    auto ping = Run(*pool, base::Ctx::Background(), [](Db& w) -> domain::Status {
        w.exec("SELECT 1");
        return domain::Ok();
    });
    if (!ping) {
        return domain::Fail(ping.error());
    }
    return std::shared_ptr<Pool>(pool);
}

std::unique_ptr<domain::DbRepository> NewDbRepository(std::shared_ptr<Pool> pool) {
    return std::make_unique<dbRepository>(std::move(pool));
}

}  // namespace component
