#pragma once

// For repository sources only: brings in libpq.

#include <fmt/format.h>
#include <libpq-fe.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "domain/db.hpp"
#include "internal/base/fiber.hpp"
#include "internal/component/database.hpp"

namespace component {

// A statement's failure inside a repository; Run turns it into an error
// value at the boundary.
class PgFailure : public std::runtime_error {
public:
    enum class Kind {
        kSql,            // the server refused the statement
        kBroken,         // the connection is gone
        kCommitUnknown,  // the connection went during COMMIT: it may have landed
        kUsage,          // a value the caller read that is not there
    };
    PgFailure(Kind kind, std::string message, std::string sqlstate = {})
        : std::runtime_error(message), kind_(kind), sqlstate_(std::move(sqlstate)) {}
    Kind kind() const { return kind_; }
    const std::string& sqlstate() const { return sqlstate_; }

private:
    Kind kind_;
    std::string sqlstate_;
};

namespace pg {

template <typename T>
void Parse(std::string_view s, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        out.assign(s.data(), s.size());
    } else if constexpr (std::is_same_v<T, bool>) {
        out = !s.empty() && (s[0] == 't' || s[0] == 'T' || s[0] == '1' || s[0] == 'y');
    } else if constexpr (std::is_integral_v<T>) {
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        if (ec != std::errc{} || p != s.data() + s.size()) {
            throw PgFailure(PgFailure::Kind::kUsage,
                            "could not convert '" + std::string(s) + "' to a number");
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        std::string z(s);
        char* end = nullptr;
        out = static_cast<T>(std::strtod(z.c_str(), &end));
        if (end != z.c_str() + z.size()) {
            throw PgFailure(PgFailure::Kind::kUsage, "could not convert '" + z + "' to a number");
        }
    } else {
        static_assert(sizeof(T) == 0, "no conversion from a text column");
    }
}

}  // namespace pg

// One value of a result row, read as text.
class Field {
public:
    Field(const PGresult* r, int row, int col) : r_(r), row_(row), col_(col) {}
    bool is_null() const { return PQgetisnull(r_, row_, col_) != 0; }
    const char* c_str() const { return PQgetvalue(r_, row_, col_); }
    std::size_t size() const { return static_cast<std::size_t>(PQgetlength(r_, row_, col_)); }
    std::string_view view() const { return {c_str(), size()}; }
    // Leaves out alone and says false when the value is NULL.
    template <typename T>
    bool to(T& out) const {
        if (is_null()) {
            return false;
        }
        pg::Parse(view(), out);
        return true;
    }
    template <typename T>
    T as() const {
        if (is_null()) {
            throw PgFailure(PgFailure::Kind::kUsage, "a NULL value read as a value");
        }
        T v{};
        pg::Parse(view(), v);
        return v;
    }

private:
    const PGresult* r_;
    int row_;
    int col_;
};

class Row {
public:
    using size_type = int;
    Row(const PGresult* r, int row) : r_(r), row_(row) {}
    Field operator[](int col) const { return Field(r_, row_, col); }
    Field operator[](const char* name) const {
        int col = PQfnumber(r_, name);
        if (col < 0) {
            throw PgFailure(PgFailure::Kind::kUsage, std::string("no column ") + name);
        }
        return Field(r_, row_, col);
    }
    int size() const { return PQnfields(r_); }

private:
    const PGresult* r_;
    int row_;
};

// A statement's whole result, shared by the rows read from it.
class Result {
public:
    Result() = default;
    explicit Result(PGresult* r) : r_(r, &PQclear) {}

    class iterator {
    public:
        iterator(const PGresult* r, int row) : r_(r), row_(row) {}
        Row operator*() const { return Row(r_, row_); }
        iterator& operator++() {
            ++row_;
            return *this;
        }
        bool operator!=(const iterator& o) const { return row_ != o.row_; }
        bool operator==(const iterator& o) const { return row_ == o.row_; }

    private:
        const PGresult* r_;
        int row_;
    };

    int size() const { return r_ ? PQntuples(r_.get()) : 0; }
    bool empty() const { return size() == 0; }
    int columns() const { return r_ ? PQnfields(r_.get()) : 0; }
    Row operator[](int row) const {
        if (row >= size()) {
            throw PgFailure(PgFailure::Kind::kUsage, "a row past the end of a result");
        }
        return Row(r_.get(), row);
    }
    Row front() const { return (*this)[0]; }
    iterator begin() const { return iterator(r_.get(), 0); }
    iterator end() const { return iterator(r_.get(), size()); }
    long long affected_rows() const {
        const char* n = r_ ? PQcmdTuples(r_.get()) : "";
        return *n == '\0' ? 0 : std::atoll(n);
    }
    // The command tag ("COMMIT", "ROLLBACK", "UPDATE 3").
    std::string_view status() const { return r_ ? PQcmdStatus(r_.get()) : ""; }

private:
    std::shared_ptr<PGresult> r_;
};

// One libpq connection in non-blocking mode: statements wait on its socket
// through base::WaitFd, so a fiber gives way while the server works.
struct PgConn {
    // Connects, waiting the same way; throws PgFailure when it cannot.
    explicit PgConn(const std::string& info);
    ~PgConn();
    PgConn(const PgConn&) = delete;
    PgConn& operator=(const PgConn&) = delete;
    bool is_open() const { return c != nullptr && PQstatus(c) == CONNECTION_OK; }

    // Runs one statement with its text values (a null pointer is SQL NULL).
    Result Exec(const char* sql,
                int n,
                const char* const* values,
                const int* lengths,
                std::string_view prefix = {});

    PGconn* c = nullptr;
    // The socket's registration with the loop of the network thread that
    // last waited on it; dropped before the socket closes.
    std::unique_ptr<base::FdWatch> watch;
    // The session's statement_timeout as last set, -1 when not known.
    long long timeout_ms = -1;
    // Statement texts with values prepared on this session, by name, so the
    // server parses and plans each text once rather than at every call.
    std::unordered_map<std::string, std::string> prepared;
    int prepared_seq = 0;
};

namespace pg {

// A bound value held as text for the length of one statement.
struct Value {
    std::string text;
    bool null = false;
};

inline Value ToValue(const std::string& v) { return {v, false}; }
inline Value ToValue(std::string_view v) { return {std::string(v), false}; }
inline Value ToValue(const char* v) { return v == nullptr ? Value{{}, true} : Value{v, false}; }
inline Value ToValue(bool v) { return {v ? "true" : "false", false}; }
template <typename T>
requires std::is_arithmetic_v<T> Value ToValue(T v) { return {fmt::format("{}", v), false}; }
template <typename T>
Value ToValue(const std::optional<T>& v) {
    return v ? ToValue(*v) : Value{{}, true};
}

}  // namespace pg

// What a repository statement runs on: a transaction of Begin, or the
// autocommit session of Run.
class Db {
public:
    explicit Db(PgConn& conn, base::DbShare* share = nullptr) : conn_(conn), share_(share) {}
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    Result exec(const std::string& sql) { return Send(sql.c_str(), 0, nullptr, nullptr); }
    Result exec(const char* sql) { return Send(sql, 0, nullptr, nullptr); }

    template <typename... A>
    Result exec_params(const std::string& sql, const A&... args) {
        if constexpr (sizeof...(A) == 0) {
            return Send(sql.c_str(), 0, nullptr, nullptr);
        } else {
            pg::Value vals[] = {pg::ToValue(args)...};
            const char* ptr[sizeof...(A)];
            int len[sizeof...(A)];
            for (std::size_t i = 0; i < sizeof...(A); ++i) {
                ptr[i] = vals[i].null ? nullptr : vals[i].text.c_str();
                len[i] = static_cast<int>(vals[i].text.size());
            }
            return Send(sql.c_str(), static_cast<int>(sizeof...(A)), ptr, len);
        }
    }

    // The values of a Params list (see rows.hpp), any number of them.
    Result ExecValues(const std::string& sql, const std::vector<std::optional<std::string>>& p);

    PgConn& Conn() { return conn_; }
    // A statement text sent together with the next statement, in one round
    // trip (BEGIN of a transaction that has not run anything yet).
    void Defer(std::string prefix) { prefix_ = std::move(prefix); }
    bool Deferred() const { return !prefix_.empty(); }

private:
    Result Send(const char* sql, int n, const char* const* values, const int* lengths);

    PgConn& conn_;
    base::DbShare* share_;  // set: statements queue behind the share's others
    std::string prefix_;
};

// The transaction behind a domain::Tx.
class PgTx final : public domain::Tx {
public:
    PgTx(Pool::Lease lease, const base::Ctx& ctx, bool snapshot = false);
    ~PgTx() override;
    domain::Status Commit() override;
    const base::Ctx& Context() const override { return ctx_; }
    void AfterCommit(std::function<void()> f) override { after_commit_.push_back(std::move(f)); }
    Db& Work() { return *work_; }
    Pool::Lease& LeaseRef() { return lease_; }

private:
    Pool::Lease lease_;
    base::Ctx ctx_;
    std::unique_ptr<Db> work_;
    std::vector<std::function<void()>> after_commit_;
    bool done_ = false;
};

inline Db& WorkOf(domain::Tx& tx) { return static_cast<PgTx&>(tx).Work(); }

domain::Error FromPqxx(const std::exception& e);

// Whether the failure shows the connection itself is gone or unusable (its
// backend died, was terminated, or libpq lost it): such a connection is
// closed, never handed out again.
bool ConnectionFault(const std::exception& e, PgConn& conn);

// Applies the ctx's deadline to the session as statement_timeout, rounded up
// to whole seconds so that most statements need no extra round trip; runs
// outside any transaction, so a rollback cannot undo it.
void ApplyDeadline(PgConn& conn, const base::Ctx& ctx);

}  // namespace component

namespace base {

// The connection that one call's statements under way at once share (see
// DbRepository::Shared). It is leased while any of them runs and kept in
// pipeline mode meanwhile, each statement with its own sync, so each commits
// or fails on its own. Used only by fibers of the thread that made it: they
// take turns cooperatively, so it needs no lock.
struct DbShare {
    DbShare(component::Pool* p, std::thread::id t) : pool(p), thread(t) {}
    component::Pool* const pool;
    const std::thread::id thread;
    component::Pool::Lease lease;
    bool leased = false;
    bool leasing = false;        // a lease is being acquired
    bool broken = false;         // the leased connection failed: the rest fail with it
    bool gathering = false;      // the first in line lets the others add theirs
    int users = 0;               // Run calls inside
    std::uint64_t queued = 0;    // statements sent while leased
    std::uint64_t answered = 0;  // of them, those whose results were read
    // Fibers waiting for the lease, or for the results before theirs.
    std::vector<std::function<void()>> waiting_lease;
    std::unordered_map<std::uint64_t, std::function<void()>> waiting_turn;
};

}  // namespace base

namespace component {

// Enters a share for one Run: the leased connection, leasing it first when
// none of the share's other statements is under way; null when the share
// cannot serve here (another pool or thread), so the caller leases its own.
domain::Result<PgConn*> EnterShare(base::DbShare& s, Pool& pool, const base::Ctx& ctx);
// Leaves it; the last one out returns the connection to the pool.
void LeaveShare(base::DbShare& s, bool fault);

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
        auto& lease = static_cast<PgTx&>(*tx).LeaseRef();
        try {
            return f(WorkOf(*tx));
        } catch (const std::exception& e) {
            if (ConnectionFault(e, lease.Pg())) {
                lease.MarkBroken();
            }
            return R(FromPqxx(e));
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
                return R(FromPqxx(e));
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
        return R(FromPqxx(e));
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
        return FromPqxx(e);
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
    if (f.is_null()) {
        return fallback;
    }
    T v{};
    f.to(v);
    return v;
}

}  // namespace component
