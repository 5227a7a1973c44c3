#pragma once

#include <functional>
#include <memory>

#include "domain/error.hpp"
#include "internal/base/ctx.hpp"

namespace domain {

// An open transaction. It rolls back when destroyed unless Commit succeeded.
class Tx {
public:
    virtual ~Tx() = default;
    virtual Status Commit() = 0;
    // The call the transaction was opened for (its deadline holds inside).
    virtual const base::Ctx& Context() const = 0;
    // Runs f once Commit has been tried, whatever its outcome (a failed commit
    // may still have landed); never after a rollback.
    virtual void AfterCommit(std::function<void()> f) = 0;
};

// Where a repository statement runs: on its own in autocommit under the
// call's ctx, or inside an open transaction. Repositories take it by value,
// so a service passes either `ctx` or `*tx` to the same method.
class Exec {
public:
    Exec(const base::Ctx& ctx) : ctx_(&ctx) {}       // NOLINT(google-explicit-constructor)
    Exec(Tx& tx) : ctx_(&tx.Context()), tx_(&tx) {}  // NOLINT(google-explicit-constructor)
    const base::Ctx& Ctx() const { return *ctx_; }
    Tx* InTx() const { return tx_; }

private:
    const base::Ctx* ctx_;
    Tx* tx_ = nullptr;
};

class DbRepository {
public:
    virtual ~DbRepository() = default;
    // Read-write, default isolation, bound to the ctx's deadline.
    virtual Result<std::unique_ptr<Tx>> Begin(const base::Ctx& ctx) = 0;
    // Read-only and REPEATABLE READ: every read inside sees one snapshot.
    virtual Result<std::unique_ptr<Tx>> BeginSnapshot(const base::Ctx& ctx) = 0;
    // A copy of ctx whose autocommit statements, when several are under way
    // at once (base::Together), go to the server together: one pooled
    // connection, held while any of them is, and one round trip. Each still
    // commits or fails on its own. For reads that do not depend on each other.
    virtual base::Ctx Shared(const base::Ctx& ctx) = 0;
};

}  // namespace domain
