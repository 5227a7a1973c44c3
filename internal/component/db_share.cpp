/*
 * Runs statements from several fibers of one thread over a single leased connection in pipeline
 * mode. EnterShare takes the lease for the first user, ExecShared sends a statement and reads its
 * results, and LeaveShare gives the connection up with the last user. Results arrive in sending
 * order, so a statement takes its ticket from queued and reads only once answered has reached it.
 * A broken connection fails the statements still waiting.
 */
#include "internal/component/db_share.hpp"

#include <string>
#include <thread>
#include <vector>

#include "internal/base/fiber.hpp"
#include "internal/component/db_tx.hpp"

namespace component {

namespace {

using wire::Collect;
using wire::Flush;
using wire::PreparedName;
using wire::SendInPipeline;
using wire::ThrowBroken;

// The map is emptied before a waker runs, so a fiber that registers again does not change what is
// being walked.
void WakeAll(std::unordered_map<std::uint64_t, std::function<void()>>& waiting) {
    auto all = std::move(waiting);
    waiting.clear();
    for (auto& [ticket, wake] : all) {
        wake();
    }
}

// broken is set before the wake-up, because the waiting loop in ExecShared tests it to decide
// whether to park again.
void Fail(base::DbShare& s) {
    s.broken = true;
    WakeAll(s.waiting_turn);
}

}  // namespace

// The first in line gives the others a moment to add theirs, so that all of
// them travel in one send.
Result ExecShared(base::DbShare& s,
                  PgConn& conn,
                  const char* sql,
                  int n,
                  const char* const* values,
                  const int* lengths) {
    PGconn* c = conn.c;
    if (s.broken || !conn.IsOpen()) {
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
    // After an error the server skips only up to the next sync, so the statements queued behind
    // this one still run.
    if (!sent || PQpipelineSync(c) == 0) {
        Fail(s);
        ThrowBroken(c);
    }
    // With queued 3 and answered 1, this statement gets ticket 3 and waits until tickets 1 and 2
    // are read. Equal counters mean nobody is ahead.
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
    // Passes the turn on: after ticket 4, answered becomes 5 and only the fiber registered under 5
    // wakes. If none is parked there yet, its owner finds the counters equal and does not wait.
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
        // The first status belongs to the preparation. If that succeeded and only the execution
        // failed, the name stays usable.
        if (!fresh.empty() && (statuses.empty() || statuses[0] != PGRES_COMMAND_OK)) {
            conn.prepared.erase(sql);
        }
        if (e.Which() == PgFailure::Kind::kBroken || !conn.IsOpen()) {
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

domain::Result<PgConn*> EnterShare(base::DbShare& s, Pool& pool, const base::Ctx& ctx) {
    if (s.pool != &pool || s.thread != std::this_thread::get_id()) {
        return static_cast<PgConn*>(nullptr);
    }
    // Checked again after each wake-up: if the acquisition failed, a woken fiber becomes the one
    // that leases.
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
        // Runs on every way out of the block, errors included; otherwise the fibers parked above
        // would never wake.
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
            // Pipeline mode needs an idle connection, so an answer still due, such as that of a
            // ROLLBACK from ~PgTx, must be read first.
            lease->Pg().Settle();
            if (PQenterPipelineMode(lease->Pg().c) == 0) {
                ThrowBroken(lease->Pg().c);
            }
        } catch (const std::exception& e) {
            if (ConnectionFault(e, lease->Pg())) {
                lease->MarkBroken();
            }
            return ToError(e);
        }
        s.lease = std::move(*lease);
        s.leased = true;
        s.broken = false;
        s.queued = 0;
        s.answered = 0;
    }
    // Counted only on success: a non-null connection must be matched by one LeaveShare, an error
    // or null by none.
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
    // The mark has to be set before the lease is given up below.
    if (s.broken || PQexitPipelineMode(s.lease.Pg().c) == 0) {
        s.lease.MarkBroken();  // results may still be on their way: not reusable
    }
    s.lease = Pool::Lease();
    s.leased = false;
}

}  // namespace component
