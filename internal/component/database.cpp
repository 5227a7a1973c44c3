#include "internal/component/database.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/base/errors.hpp"
#include "internal/base/fiber.hpp"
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

// When every connection is in use, requests wait in the pool. An exam on a
// machine too small for it must slow down, not collapse: served first come,
// first served, a backlog past the requests' limits makes nearly every
// request wait out its whole limit and fail, and the work done for it is
// lost. So, in the manner of CoDel with adaptive LIFO:
//   - the queue counts as congested once it has not been empty for a whole
//     interval: a standing queue, not a burst;
//   - then the newest fresh request is served first (it can still be served
//     fast), and a fresh request that has waited shed_after is turned away
//     at once with the reply of its time limit, instead of ageing to it;
//   - a request that has had a connection before (its statements have begun
//     at the database) or is marked urgent (a finish) goes ahead of every
//     fresh one, oldest first, and is never turned away for the queue's
//     sake: it keeps its whole limit;
//   - a request whose time left is shorter than a connection is usually held
//     is turned away as soon as that is known.
// A returned connection is handed straight to the waiter chosen, so a new
// arrival cannot take it first and a waiter whose time runs out just as it
// is handed one still gets it.
class pgPool final : public Pool, public std::enable_shared_from_this<pgPool> {
public:
    pgPool(std::string conninfo, Limits limits) : conninfo_(std::move(conninfo)), limits_(limits) {
        if (limits_.max_open > 0 && limits_.max_idle > limits_.max_open) {
            limits_.max_idle = limits_.max_open;
        }
    }

    domain::Result<Lease> Acquire(const base::Ctx& ctx) override {
        const bool ahead = ctx.turn && (ctx.turn->admitted || ctx.turn->urgent);
        std::unique_lock<std::mutex> lock(mu_);
        std::shared_ptr<Waiter> me;
        while (true) {
            auto now = SteadyClock::now();
            while (waiters_.empty() && !idle_.empty()) {
                Idle it = TakeIdle();
                if (Expired(it, now)) {
                    --open_;
                    lock.unlock();
                    it.conn.reset();  // closed outside the lock: it may wait on its socket
                    lock.lock();
                    continue;
                }
                last_empty_ = now;
                return Give(ctx, std::move(it));
            }
            if (limits_.max_open <= 0 || open_ < limits_.max_open) {
                ++open_;
                if (waiters_.empty()) {
                    last_empty_ = now;
                }
                lock.unlock();
                try {
                    auto c = std::make_unique<PgConn>(conninfo_);
                    return Give(ctx, Idle{std::move(c), SteadyClock::now(), {}});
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
                me->ahead = ahead;
            }
            if (auto refused = Refuse(ctx, *me, now)) {
                // One line a second at most while requests are turned away,
                // so the log shows a machine too small for its load.
                if (refused_ > 0 && now - reported_ >= std::chrono::seconds(1)) {
                    const auto n = refused_;
                    const auto waiting = waiters_.size();
                    refused_ = 0;
                    reported_ = now;
                    lock.unlock();
                    hai::Warn(ctx, fmt::format("database busy: {} requests turned away since the "
                                               "last report, {} waiting for a connection",
                                               n, waiting));
                }
                return *refused;
            }
            waiters_.push_back(me);
            auto until = ctx.deadline;
            if (!me->ahead && until - now > limits_.shed_after) {
                until = now + limits_.shed_after;
            }
            lock.unlock();
            me->sig.Wait(until);
            lock.lock();
            std::erase(waiters_, me);
            Emptied(SteadyClock::now());
            if (me->handed.conn) {
                return Give(ctx, std::move(me->handed));
            }
            // Woken to open a connection in place of one that closed, or the
            // time of its wait is up: try again from the top, or give up.
            me->sig.Reset();
        }
    }

    int MaxOpen() const override { return limits_.max_open; }

protected:
    void Return(std::unique_ptr<PgConn> c,
                SteadyClock::time_point born,
                SteadyClock::duration held,
                bool broken) override {
        std::unique_ptr<PgConn> drop;
        std::unique_lock<std::mutex> lock(mu_);
        // What a request holds a connection for, smoothed over the last
        // sixteen or so; a long import counts as one second.
        held_ += (std::min<SteadyClock::duration>(held, std::chrono::seconds(1)) - held_) / 16;
        Idle it{std::move(c), born, SteadyClock::now()};
        bool usable = !broken && it.conn && it.conn->is_open() && !Expired(it, it.idle_since);
        if (usable && !waiters_.empty()) {
            auto next = Next(it.idle_since);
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
        bool ahead = false;
    };

    Lease Give(const base::Ctx& ctx, Idle it) {
        if (ctx.turn) {
            ctx.turn->admitted = true;
        }
        return Lease(this, std::move(it.conn), it.born);
    }

    // Called with the lock held: whether a waiter must give up now, with the
    // reply of its time limit.
    std::optional<domain::Error> Refuse(const base::Ctx& ctx,
                                        const Waiter& w,
                                        SteadyClock::time_point now) {
        if (now >= ctx.deadline) {
            return domain::ErrDeadline();
        }
        // It could not finish in time once it had the connection.
        if (ctx.HasDeadline() && ctx.deadline - now < held_) {
            return domain::ErrDeadline();
        }
        if (!w.ahead && now - w.since >= limits_.shed_after && Congested(now)) {
            ++refused_;
            return domain::ErrDeadline();
        }
        return std::nullopt;
    }

    // Called with the lock held.
    void Emptied(SteadyClock::time_point now) {
        if (waiters_.empty()) {
            last_empty_ = now;
        }
    }

    // Called with the lock held. The queue's own state, not its waiting
    // times: with the newest served first, those of the served stay short
    // however long the queue.
    bool Congested(SteadyClock::time_point now) const {
        return !waiters_.empty() && now - last_empty_ >= limits_.interval;
    }

    // Called with the lock held, with waiters_ not empty: who is served next.
    std::shared_ptr<Waiter> Next(SteadyClock::time_point now) {
        auto first =
            std::find_if(waiters_.begin(), waiters_.end(), [](const auto& w) { return w->ahead; });
        std::deque<std::shared_ptr<Waiter>>::iterator pick;
        if (first != waiters_.end()) {
            pick = first;
        } else if (Congested(now)) {
            pick = std::prev(waiters_.end());
        } else {
            pick = waiters_.begin();
        }
        auto w = std::move(*pick);
        waiters_.erase(pick);
        Emptied(now);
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
        if (!waiters_.empty()) {
            next = Next(SteadyClock::now());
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
    SteadyClock::duration held_{};
    SteadyClock::time_point last_empty_ = SteadyClock::now();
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
            return FromPqxx(e);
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
        pool_->Return(std::move(conn_), born_, std::chrono::steady_clock::now() - since_, broken_);
    }
    pool_ = nullptr;
}

namespace {

std::string TrimmedWhat(std::string what) {
    while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) {
        what.pop_back();
    }
    return what;
}

std::string ConnError(PGconn* c) {
    const char* m = c != nullptr ? PQerrorMessage(c) : nullptr;
    return m != nullptr && *m != '\0' ? std::string(m) : std::string("connection lost");
}

[[noreturn]] void ThrowBroken(PGconn* c) {
    throw PgFailure(PgFailure::Kind::kBroken, ConnError(c));
}

// Sends what libpq holds and reads whatever arrives meanwhile, so a server
// that answers before taking all of a large statement cannot stall us.
void Flush(PgConn& conn) {
    PGconn* c = conn.c;
    while (true) {
        int r = PQflush(c);
        if (r == 0) {
            return;
        }
        if (r < 0) {
            ThrowBroken(c);
        }
        base::WaitFd(PQsocket(c), true, conn.watch);
        if (PQconsumeInput(c) == 0) {
            ThrowBroken(c);
        }
    }
}

// The next result of the statements sent, waiting for it; null when they
// are all read.
PGresult* Next(PgConn& conn) {
    PGconn* c = conn.c;
    while (PQisBusy(c) != 0) {
        base::WaitFd(PQsocket(c), false, conn.watch);
        if (PQconsumeInput(c) == 0) {
            ThrowBroken(c);
        }
    }
    return PQgetResult(c);
}

// Reads every result of what was sent; returns the last statement's, or
// throws the first failure once all are read (so the connection is left
// ready for the next statement).
Result Collect(PgConn& conn, bool pipeline, std::vector<ExecStatusType>* statuses = nullptr) {
    PGconn* c = conn.c;
    Result last;
    std::optional<PgFailure> failed;
    while (true) {
        PGresult* r = Next(conn);
        if (r != nullptr && statuses != nullptr && PQresultStatus(r) != PGRES_PIPELINE_SYNC) {
            statuses->push_back(PQresultStatus(r));
        }
        if (r == nullptr) {
            if (!pipeline) {
                break;
            }
            continue;  // between the statements of a pipeline
        }
        ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        if (st == PGRES_FATAL_ERROR || st == PGRES_NONFATAL_ERROR || st == PGRES_BAD_RESPONSE) {
            if (!failed) {
                const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                const char* msg = PQresultErrorMessage(r);
                failed.emplace(PQstatus(c) == CONNECTION_BAD ? PgFailure::Kind::kBroken
                                                             : PgFailure::Kind::kSql,
                               msg != nullptr && *msg != '\0' ? msg : ConnError(c),
                               state != nullptr ? state : "");
            }
            PQclear(r);
            if (PQstatus(c) == CONNECTION_BAD) {
                break;
            }
            continue;
        }
        if (st == PGRES_PIPELINE_ABORTED) {
            PQclear(r);
            continue;
        }
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH) {
            PQclear(r);
            throw PgFailure(PgFailure::Kind::kBroken, "COPY is not spoken here");
        }
        last = Result(r);
    }
    if (failed) {
        throw PgFailure(*failed);
    }
    if (PQstatus(c) == CONNECTION_BAD) {
        ThrowBroken(c);
    }
    return last;
}

// A text with values runs as a statement prepared on the session: the name
// it has, or null with fresh set to the name to prepare it under in the same
// round trip. Texts past the cap (a caller that builds many shapes) run
// unnamed, as plain statements do (null, fresh left empty).
const std::string* PreparedName(PgConn& conn, const char* sql, int n, std::string& fresh) {
    constexpr std::size_t kMaxPrepared = 512;
    if (n <= 0) {
        return nullptr;
    }
    auto it = conn.prepared.find(sql);
    if (it != conn.prepared.end()) {
        return &it->second;
    }
    if (conn.prepared.size() < kMaxPrepared) {
        fresh = "s" + std::to_string(++conn.prepared_seq);
    }
    return nullptr;
}

// Sends one statement of a pipeline, prepared first under fresh where that
// is set, else by its prepared name or as it is; false when libpq refused.
bool SendInPipeline(PGconn* c,
                    const char* sql,
                    int n,
                    const char* const* values,
                    const int* lengths,
                    const std::string* name,
                    const std::string& fresh) {
    if (!fresh.empty()) {
        return PQsendPrepare(c, fresh.c_str(), sql, n, nullptr) != 0 &&
               PQsendQueryPrepared(c, fresh.c_str(), n, values, lengths, nullptr, 0) != 0;
    }
    if (name != nullptr) {
        return PQsendQueryPrepared(c, name->c_str(), n, values, lengths, nullptr, 0) != 0;
    }
    // The extended protocol, as a pipeline needs: one statement a text.
    return PQsendQueryParams(c, sql, n, nullptr, values, lengths, nullptr, 0) != 0;
}

}  // namespace

PgConn::PgConn(const std::string& info) {
    c = PQconnectStart(info.c_str());
    if (c == nullptr) {
        throw PgFailure(PgFailure::Kind::kBroken, "out of memory");
    }
    if (PQstatus(c) == CONNECTION_BAD) {
        std::string err = TrimmedWhat(ConnError(c));
        PQfinish(c);
        c = nullptr;
        throw PgFailure(PgFailure::Kind::kBroken, err);
    }
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (st != PGRES_POLLING_OK) {
        if (st == PGRES_POLLING_FAILED) {
            std::string err = TrimmedWhat(ConnError(c));
            PQfinish(c);
            c = nullptr;
            throw PgFailure(PgFailure::Kind::kBroken, err);
        }
        base::WaitFd(PQsocket(c), st == PGRES_POLLING_WRITING);
        st = PQconnectPoll(c);
    }
    PQsetnonblocking(c, 1);
}

PgConn::~PgConn() {
    watch.reset();  // before the socket closes and its number can be reused
    if (c != nullptr) {
        PQfinish(c);
    }
}

Result PgConn::Exec(const char* sql,
                    int n,
                    const char* const* values,
                    const int* lengths,
                    std::string_view prefix) {
    if (!is_open()) {
        ThrowBroken(c);
    }
    std::string fresh;
    const std::string* name = PreparedName(*this, sql, n, fresh);
    bool pipeline = !prefix.empty() || !fresh.empty();
    if (!pipeline) {
        int ok = name != nullptr
                     ? PQsendQueryPrepared(c, name->c_str(), n, values, lengths, nullptr, 0)
                 : n == 0 ? PQsendQuery(c, sql)
                          : PQsendQueryParams(c, sql, n, nullptr, values, lengths, nullptr, 0);
        if (ok == 0) {
            ThrowBroken(c);
        }
        Flush(*this);
        return Collect(*this, false);
    }
    // The deferred statement, the preparation and this statement in one
    // round trip; a failure of one aborts the rest, and the first failure is
    // thrown.
    if (PQenterPipelineMode(c) == 0) {
        ThrowBroken(c);
    }
    struct Leave {
        PGconn* c;
        ~Leave() { PQexitPipelineMode(c); }
    } leave{c};
    bool sent = true;
    if (!prefix.empty()) {
        std::string first(prefix);
        sent = PQsendQueryParams(c, first.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 0;
    }
    // Where the preparation's status comes among the results, if one is sent.
    const int prepare_at = fresh.empty() ? -1 : (prefix.empty() ? 0 : 1);
    sent = sent && SendInPipeline(c, sql, n, values, lengths, name, fresh);
    if (!sent || PQpipelineSync(c) == 0) {
        ThrowBroken(c);
    }
    Flush(*this);
    std::vector<ExecStatusType> statuses;
    auto remember = [&] {
        if (prepare_at >= 0 && static_cast<int>(statuses.size()) > prepare_at &&
            statuses[prepare_at] == PGRES_COMMAND_OK) {
            prepared.emplace(sql, fresh);
        }
    };
    try {
        Result r = Collect(*this, true, &statuses);
        remember();
        return r;
    } catch (...) {
        remember();
        throw;
    }
}

namespace {

void WakeAll(std::unordered_map<std::uint64_t, std::function<void()>>& waiting) {
    auto all = std::move(waiting);
    waiting.clear();
    for (auto& [ticket, wake] : all) {
        wake();
    }
}

void Fail(base::DbShare& s) {
    s.broken = true;
    WakeAll(s.waiting_turn);
}

// The statement goes out behind those the share's other fibers sent; its
// results are read in turn. The first in line gives the others a moment to
// add theirs, so that all of them travel in one send.
Result ExecShared(base::DbShare& s,
                  PgConn& conn,
                  const char* sql,
                  int n,
                  const char* const* values,
                  const int* lengths) {
    PGconn* c = conn.c;
    if (s.broken || !conn.is_open()) {
        ThrowBroken(c);
    }
    std::string fresh;
    const std::string* name = PreparedName(conn, sql, n, fresh);
    const bool sent = SendInPipeline(c, sql, n, values, lengths, name, fresh);
    if (!fresh.empty()) {
        // Known at once, so a statement queued behind this one uses the name;
        // dropped again below if the preparation fails.
        conn.prepared.emplace(sql, fresh);
    }
    if (!sent || PQpipelineSync(c) == 0) {
        Fail(s);
        ThrowBroken(c);
    }
    const std::uint64_t ticket = s.queued++;
    if (ticket == s.answered) {
        s.gathering = true;
        base::Yield();
        s.gathering = false;
    } else if (!s.gathering) {
        // The results before ours are on their way: ours follows at once.
        if (PQflush(c) < 0) {
            Fail(s);
            ThrowBroken(c);
        }
    }
    if (ticket != s.answered) {
        base::Fiber* f = base::CurrentFiber();
        while (s.answered != ticket && !s.broken) {
            if (f == nullptr) {
                throw PgFailure(PgFailure::Kind::kUsage, "a shared connection used off its fibers");
            }
            s.waiting_turn[ticket] = f->Waker();
            f->Park(base::SteadyTime::max());
        }
        if (s.broken) {
            ThrowBroken(c);
        }
    }
    std::vector<ExecStatusType> statuses;
    auto next = [&] {
        ++s.answered;
        if (auto it = s.waiting_turn.find(s.answered); it != s.waiting_turn.end()) {
            auto wake = std::move(it->second);
            s.waiting_turn.erase(it);
            wake();
        }
    };
    try {
        Flush(conn);
        // Only a preparation riding along needs its status looked at.
        Result r = Collect(conn, true, fresh.empty() ? nullptr : &statuses);
        next();
        return r;
    } catch (const PgFailure& e) {
        if (!fresh.empty() && (statuses.empty() || statuses[0] != PGRES_COMMAND_OK)) {
            conn.prepared.erase(sql);
        }
        if (e.kind() == PgFailure::Kind::kBroken || !conn.is_open()) {
            Fail(s);
        } else {
            next();
        }
        throw;
    } catch (const std::exception&) {
        Fail(s);  // where the reading stopped is not known: nothing after it can be read
        throw;
    }
}

}  // namespace

domain::Result<PgConn*> EnterShare(base::DbShare& s, Pool& pool, const base::Ctx& ctx) {
    if (s.pool != &pool || s.thread != std::this_thread::get_id()) {
        return static_cast<PgConn*>(nullptr);
    }
    while (s.leasing) {
        base::Fiber* f = base::CurrentFiber();
        if (f == nullptr) {
            return static_cast<PgConn*>(nullptr);
        }
        s.waiting_lease.push_back(f->Waker());
        f->Park(base::SteadyTime::max());
    }
    if (!s.leased) {
        s.leasing = true;
        struct Done {
            base::DbShare& s;
            ~Done() {
                s.leasing = false;
                auto all = std::move(s.waiting_lease);
                s.waiting_lease.clear();
                for (auto& wake : all) {
                    wake();
                }
            }
        } done{s};
        auto lease = pool.Acquire(ctx);
        if (!lease) {
            return lease.error();
        }
        try {
            ApplyDeadline(lease->Pg(), ctx);
            if (PQenterPipelineMode(lease->Pg().c) == 0) {
                ThrowBroken(lease->Pg().c);
            }
        } catch (const std::exception& e) {
            if (ConnectionFault(e, lease->Pg())) {
                lease->MarkBroken();
            }
            return FromPqxx(e);
        }
        s.lease = std::move(*lease);
        s.leased = true;
        s.broken = false;
        s.queued = 0;
        s.answered = 0;
    }
    ++s.users;
    return &s.lease.Pg();
}

void LeaveShare(base::DbShare& s, bool fault) {
    if (fault) {
        Fail(s);
    }
    if (--s.users > 0) {
        return;
    }
    if (s.broken || PQexitPipelineMode(s.lease.Pg().c) == 0) {
        s.lease.MarkBroken();  // results may still be on their way: not reusable
    }
    s.lease = Pool::Lease();
    s.leased = false;
}

Result Db::Send(const char* sql, int n, const char* const* values, const int* lengths) {
    if (share_ != nullptr) {
        return ExecShared(*share_, conn_, sql, n, values, lengths);
    }
    if (prefix_.empty()) {
        return conn_.Exec(sql, n, values, lengths);
    }
    std::string prefix = std::move(prefix_);
    prefix_.clear();
    if (n == 0) {
        // A text without values may hold several statements, which only the
        // simple protocol takes: the deferred one goes first on its own.
        conn_.Exec(prefix.c_str(), 0, nullptr, nullptr);
        return conn_.Exec(sql, 0, nullptr, nullptr);
    }
    return conn_.Exec(sql, n, values, lengths, prefix);
}

Result Db::ExecValues(const std::string& sql, const std::vector<std::optional<std::string>>& p) {
    std::vector<const char*> ptr(p.size());
    std::vector<int> len(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        ptr[i] = p[i] ? p[i]->c_str() : nullptr;
        len[i] = p[i] ? static_cast<int>(p[i]->size()) : 0;
    }
    return Send(sql.c_str(), static_cast<int>(p.size()), ptr.data(), len.data());
}

PgTx::PgTx(Pool::Lease lease, const base::Ctx& ctx, bool snapshot)
    : lease_(std::move(lease)), ctx_(ctx) {
    try {
        ApplyDeadline(lease_.Pg(), ctx);
    } catch (const std::exception& e) {
        if (ConnectionFault(e, lease_.Pg())) {
            lease_.MarkBroken();
        }
        throw;
    }
    work_ = std::make_unique<Db>(lease_.Pg());
    // BEGIN travels with the first statement.
    work_->Defer(snapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
}

PgTx::~PgTx() {
    if (!done_ && work_ && !work_->Deferred()) {
        try {
            work_->exec("ROLLBACK");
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
    done_ = true;
    if (work_->Deferred()) {
        return domain::Ok();  // nothing ran: nothing to commit
    }
    try {
        Result r = work_->exec("COMMIT");
        if (r.status() != "COMMIT") {
            // A transaction that failed earlier ends in ROLLBACK, which the
            // server reports as a success.
            return base::ErrRolledBack();
        }
        return domain::Ok();
    } catch (const std::exception& e) {
        if (ConnectionFault(e, lease_.Pg())) {
            lease_.MarkBroken();
        }
        if (const auto* f = dynamic_cast<const PgFailure*>(&e);
            f != nullptr && f->kind() == PgFailure::Kind::kBroken) {
            return base::ErrCommitUnknown(TrimmedWhat(e.what()));
        }
        return FromPqxx(e);
    }
}

bool ConnectionFault(const std::exception& e, PgConn& conn) {
    if (!conn.is_open()) {
        return true;
    }
    const auto* f = dynamic_cast<const PgFailure*>(&e);
    if (f == nullptr) {
        return false;  // thrown by the caller's own code between statements
    }
    switch (f->kind()) {
        case PgFailure::Kind::kBroken:
        case PgFailure::Kind::kCommitUnknown:
            return true;
        case PgFailure::Kind::kUsage:
            return false;
        case PgFailure::Kind::kSql:
            break;
    }
    // Class 08 is a connection exception; 57P01..57P03 end the backend.
    const std::string& state = f->sqlstate();
    return state.rfind("08", 0) == 0 || state.rfind("57P0", 0) == 0;
}

domain::Error FromPqxx(const std::exception& e) {
    if (const auto* s = dynamic_cast<const PgFailure*>(&e);
        s != nullptr && s->kind() == PgFailure::Kind::kSql) {
        if (s->sqlstate() == "57014") {
            return domain::ErrDeadline();
        }
        if (s->sqlstate() == "23505") {
            return {domain::Error::Kind::kDuplicate, TrimmedWhat(e.what())};
        }
        // A value the request brought that the database cannot take: text
        // that is not UTF-8, or too long for its column's index.
        if (s->sqlstate() == "22021" || s->sqlstate() == "54000") {
            return {domain::Error::Kind::kUnstorable, TrimmedWhat(e.what())};
        }
    }
    return {domain::Error::Kind::kSystem, TrimmedWhat(e.what())};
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
    std::string sql = "SET statement_timeout = " + std::to_string(want);
    conn.Exec(sql.c_str(), 0, nullptr, nullptr);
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
    limits.interval = config::PoolQueueInterval();
    limits.shed_after = config::PoolShedAfter();
    auto pool = std::make_shared<pgPool>(ConnectionInfo(db), limits);
    auto ping = Run(*pool, base::Ctx::Background(), [](Db& w) -> domain::Status {
        w.exec("SELECT 1");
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
