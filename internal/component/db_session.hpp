#pragma once

// For repository sources only: brings in libpqxx.

#include <fmt/format.h>

#include <pqxx/pqxx>
#include <string>
#include <type_traits>
#include <vector>

#include "domain/db.hpp"
#include "internal/component/database.hpp"

namespace component {

struct PgConn {
    explicit PgConn(const std::string& info) : c(info) {}
    pqxx::connection c;
    // The session's statement_timeout as last set, -1 when not known.
    long long timeout_ms = -1;
};

// What a repository statement runs on: a transaction of Begin, or the
// autocommit session of Run.
using Db = pqxx::transaction_base;

// The transaction behind a domain::Tx.
class PgTx final : public domain::Tx {
public:
    PgTx(Pool::Lease lease, const base::Ctx& ctx, bool snapshot = false);
    ~PgTx() override;
    domain::Status Commit() override;
    const base::Ctx& Context() const override { return ctx_; }
    void AfterCommit(std::function<void()> f) override { after_commit_.push_back(std::move(f)); }
    pqxx::work& Work() { return *work_; }
    Pool::Lease& LeaseRef() { return lease_; }

private:
    Pool::Lease lease_;
    base::Ctx ctx_;
    std::unique_ptr<pqxx::work> work_;
    std::vector<std::function<void()>> after_commit_;
    bool done_ = false;
};

inline pqxx::work& WorkOf(domain::Tx& tx) { return static_cast<PgTx&>(tx).Work(); }

domain::Error FromPqxx(const std::exception& e);

// Whether the failure shows the connection itself is gone or unusable (its
// backend died, was terminated, or libpq lost it): such a connection is
// closed, never handed out again.
bool ConnectionFault(const std::exception& e, PgConn& conn);

// Applies the ctx's deadline to the session as statement_timeout, rounded up
// to whole seconds so that most statements need no extra round trip; runs
// outside any transaction, so a rollback cannot undo it.
void ApplyDeadline(PgConn& conn, const base::Ctx& ctx);

// Runs f(Db&) where db says: inside its transaction, or on a pooled
// connection in autocommit, where f issues ONE statement (several statements
// that must hold together go through Begin). Every libpqxx exception becomes
// an error value; f returns a Result.
template <typename F>
auto Run(Pool& pool, domain::Exec db, F&& f) -> decltype(f(std::declval<Db&>())) {
    using R = decltype(f(std::declval<Db&>()));
    const base::Ctx& ctx = db.Ctx();
    if (ctx.Expired()) {
        return R(domain::Fail(domain::ErrDeadline()));
    }
    if (domain::Tx* tx = db.InTx()) {
        auto& lease = static_cast<PgTx&>(*tx).LeaseRef();
        try {
            return f(WorkOf(*tx));
        } catch (const std::exception& e) {
            if (ConnectionFault(e, lease.Pg())) {
                lease.MarkBroken();
            }
            return R(domain::Fail(FromPqxx(e)));
        }
    }
    auto lease = pool.Acquire(ctx);
    if (!lease) {
        return R(domain::Fail(lease.error()));
    }
    try {
        ApplyDeadline(lease->Pg(), ctx);
        pqxx::nontransaction w(lease->Pg().c);
        return f(w);
    } catch (const std::exception& e) {
        if (ConnectionFault(e, lease->Pg())) {
            lease->MarkBroken();
        }
        return R(domain::Fail(FromPqxx(e)));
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
        return domain::Fail(domain::ErrDeadline());
    }
    auto lease = pool.Acquire(ctx);
    if (!lease) {
        return domain::Fail(lease.error());
    }
    std::unique_ptr<PgTx> tx;
    try {
        tx = std::make_unique<PgTx>(std::move(*lease), ctx);
    } catch (const std::exception& e) {
        return domain::Fail(FromPqxx(e));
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
T Col(const pqxx::row& r, const char* name, T fallback = T{}) {
    auto f = r[name];
    if (f.is_null()) {
        return fallback;
    }
    T v{};
    f.to(v);
    return v;
}

}  // namespace component
