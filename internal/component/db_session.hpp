#pragma once

// Where a repository's statements run (repository sources only: brings in
// libpq). The parts: db_result.hpp (what a statement gives back), db_conn.hpp
// (one connection), db_tx.hpp (the transaction and what statements run on),
// db_share.hpp (the shared pipeline).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "domain/db.hpp"
#include "internal/component/database.hpp"
#include "internal/component/db_conn.hpp"
#include "internal/component/db_result.hpp"
#include "internal/component/db_share.hpp"
#include "internal/component/db_tx.hpp"

namespace component {

// Runs f(Db&) where db says: inside its transaction, or on a pooled
// connection in autocommit, where f issues ONE statement (several statements
// that must hold together go through Begin). Every failure becomes an error
// value; f returns a Result.
template <typename F>
auto Run(Pool& pool, domain::Exec db, F&& f) -> decltype(f(std::declval<Db&>())) {
    using R = decltype(f(std::declval<Db&>()));
    const base::Ctx& ctx = db.Ctx();
    if (ctx.Expired()) {
        return R(domain::ErrDeadline());
    }
    if (domain::Tx* tx = db.InTx()) {
        PgTx* pg = PgTxOf(*tx);
        if (pg == nullptr) {
            return R(domain::Error{domain::Error::Kind::kSystem,
                                   "a transaction not opened by this database"});
        }
        auto& lease = pg->LeaseRef();
        try {
            return f(pg->Work());
        } catch (const std::exception& e) {
            if (ConnectionFault(e, lease.Pg())) {
                lease.MarkBroken();
            }
            return R(ToError(e));
        }
    }
    // Held for the statement: a step still unwinding when its call is gone
    // (a loop shut down under it) leaves a share that is still there.
    if (std::shared_ptr<base::DbShare> share = ctx.db_share) {
        auto conn = EnterShare(*share, pool, ctx);
        if (!conn) {
            return R(conn.error());
        }
        if (*conn != nullptr) {
            bool fault = false;
            struct Leave {
                base::DbShare& s;
                bool& fault;
                ~Leave() { LeaveShare(s, fault); }
            } leave{*share, fault};
            try {
                Db w(**conn, share.get());
                return f(w);
            } catch (const std::exception& e) {
                fault = ConnectionFault(e, **conn);
                return R(ToError(e));
            }
        }
    }
    auto lease = pool.Acquire(ctx);
    if (!lease) {
        return R(lease.error());
    }
    try {
        ApplyDeadline(lease->Pg(), ctx);
        Db w(lease->Pg());
        return f(w);
    } catch (const std::exception& e) {
        if (ConnectionFault(e, lease->Pg())) {
            lease->MarkBroken();
        }
        return R(ToError(e));
    }
}

// As Run, for an f whose statements must hold together: outside the caller's
// transaction they run in one of their own, so a failure leaves none of them.
template <typename F>
domain::Status RunAll(Pool& pool, domain::Exec db, F&& f) {
    if (db.InTx() != nullptr) {
        return Run(pool, db, std::forward<F>(f));
    }
    const base::Ctx& ctx = db.Ctx();
    if (ctx.Expired()) {
        return domain::ErrDeadline();
    }
    auto lease = pool.Acquire(ctx);
    if (!lease) {
        return lease.error();
    }
    std::unique_ptr<PgTx> tx;
    try {
        tx = std::make_unique<PgTx>(std::move(*lease), ctx);
    } catch (const std::exception& e) {
        return ToError(e);
    }
    if (auto st = Run(pool, domain::Exec(*tx), std::forward<F>(f)); !st) {
        return st;
    }
    return tx->Commit();
}

// The PostgreSQL array text of a list, for binding as one $n::text[]
// parameter (empty lists give {}).
std::string TextArray(const std::vector<std::string>& items);

// Reads a nullable column into a default when NULL.
template <typename T>
T Col(const Row& r, const char* name, T fallback = T{}) {
    auto f = r[name];
    if (f.IsNull()) {
        return fallback;
    }
    T v{};
    f.To(v);
    return v;
}

}  // namespace component
