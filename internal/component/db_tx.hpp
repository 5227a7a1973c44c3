#pragma once

// What a repository statement runs on (a transaction or an autocommit
// session) and the transaction behind a domain::Tx (repository sources only:
// brings in libpq).

#include <fmt/format.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "domain/db.hpp"
#include "internal/component/database.hpp"
#include "internal/component/db_conn.hpp"
#include "internal/component/db_result.hpp"

namespace base {
struct DbShare;
}  // namespace base

namespace component {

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

    Result Exec(const std::string& sql) { return Send(sql.c_str(), 0, nullptr, nullptr); }
    Result Exec(const char* sql) { return Send(sql, 0, nullptr, nullptr); }

    template <typename... A>
    Result ExecParams(const std::string& sql, const A&... args) {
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
    domain::Status CommitOnce();
    void RunAfterCommit();

    Pool::Lease lease_;
    base::Ctx ctx_;
    std::unique_ptr<Db> work_;
    std::vector<std::function<void()>> after_commit_;
    bool done_ = false;
};

// The transaction behind tx, or null when tx is of another kind (a test's
// double, another store's): checked, never assumed.
inline PgTx* PgTxOf(domain::Tx& tx) { return dynamic_cast<PgTx*>(&tx); }

// The error value of a statement's failure.
domain::Error ToError(const std::exception& e);

}  // namespace component
