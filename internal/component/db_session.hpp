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
};

// The transaction behind a domain::Tx.
class PgTx final : public domain::Tx {
public:
    PgTx(Pool::Lease lease, const util::Ctx& ctx);
    ~PgTx() override;
    domain::Status Commit() override;
    pqxx::work& Work() { return *work_; }
    Pool::Lease& LeaseRef() { return lease_; }

private:
    Pool::Lease lease_;
    std::unique_ptr<pqxx::work> work_;
    bool done_ = false;
};

inline pqxx::work& WorkOf(domain::Tx& tx) { return static_cast<PgTx&>(tx).Work(); }

domain::Error FromPqxx(const std::exception& e);

// Applies the ctx's deadline to the statements of this transaction.
void ApplyDeadline(pqxx::work& w, const util::Ctx& ctx);

// Runs f(pqxx::work&) in its own transaction (committed when f succeeds) and
// turns every libpqxx exception into an error value. f returns a Result.
template <typename F>
auto Run(Pool& pool, const util::Ctx& ctx, F&& f) -> decltype(f(std::declval<pqxx::work&>())) {
    using R = decltype(f(std::declval<pqxx::work&>()));
    if (ctx.Expired()) {
        return R(domain::Fail(domain::ErrDeadline()));
    }
    auto lease = pool.Acquire(ctx);
    if (!lease) {
        return R(domain::Fail(lease.error()));
    }
    try {
        pqxx::work w(lease->Pg().c);
        ApplyDeadline(w, ctx);
        R r = f(w);
        if (r.has_value()) {
            w.commit();
        }
        return r;
    } catch (const pqxx::broken_connection& e) {
        lease->MarkBroken();
        return R(domain::Fail(FromPqxx(e)));
    } catch (const std::exception& e) {
        return R(domain::Fail(FromPqxx(e)));
    }
}

// Runs f on an open transaction, turning libpqxx exceptions into errors.
template <typename F>
auto RunTx(domain::Tx& tx, F&& f) -> decltype(f(std::declval<pqxx::work&>())) {
    using R = decltype(f(std::declval<pqxx::work&>()));
    try {
        return f(WorkOf(tx));
    } catch (const std::exception& e) {
        return R(domain::Fail(FromPqxx(e)));
    }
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
