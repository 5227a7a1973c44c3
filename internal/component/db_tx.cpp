#include "internal/component/db_tx.hpp"

#include <string>
#include <vector>

#include "internal/base/errors.hpp"
#include "internal/component/db_array.hpp"
#include "internal/component/db_share.hpp"
#include "internal/util/hai/hai.hpp"

namespace component {

using wire::TrimmedWhat;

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

// The ROLLBACK goes out without waiting for its answer, which the
// connection's next statement reads first: a destructor may run in a fiber
// that its loop is unwinding, which must not give way again, and a wait here
// would swallow that unwinding. A connection that cannot take it at once
// (a statement still under way, a full send buffer) is closed instead, which
// rolls back as surely.
PgTx::~PgTx() {
    if (done_ || !work_ || work_->Deferred()) {
        return;
    }
    PgConn& conn = lease_.Pg();
    if (conn.IsOpen() && conn.unread == 0 && PQsendQuery(conn.c, "ROLLBACK") != 0 &&
        PQflush(conn.c) == 0) {
        conn.unread = 1;
    } else {
        lease_.MarkBroken();
    }
}

domain::Status PgTx::Commit() {
    domain::Status st = CommitOnce();
    RunAfterCommit();
    return st;
}

domain::Status PgTx::CommitOnce() {
    done_ = true;
    if (work_->Deferred()) {
        return domain::Ok();  // nothing ran: nothing to commit
    }
    try {
        Result r = work_->Exec("COMMIT");
        if (r.CommandTag() != "COMMIT") {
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
            f != nullptr && f->Which() == PgFailure::Kind::kBroken) {
            return base::ErrCommitUnknown(TrimmedWhat(e.what()));
        }
        return ToError(e);
    }
}

// The commit is decided by now: a hook that fails is the hook's fault and is
// logged, and the hooks after it still run.
void PgTx::RunAfterCommit() {
    auto hooks = std::move(after_commit_);
    after_commit_.clear();
    for (auto& f : hooks) {
        try {
            f();
        } catch (const std::exception& e) {
            hai::Error(ctx_, "[DB:AFTER-COMMIT]",
                       std::string("after-commit hook failed: ") + e.what());
        }
    }
}

domain::Error ToError(const std::exception& e) {
    if (const auto* s = dynamic_cast<const PgFailure*>(&e);
        s != nullptr && s->Which() == PgFailure::Kind::kSql) {
        if (s->SqlState() == "57014") {
            return domain::ErrDeadline();
        }
        if (s->SqlState() == "23505") {
            return {domain::Error::Kind::kDuplicate, TrimmedWhat(e.what())};
        }
        // A value the request brought that the database cannot take: text
        // that is not UTF-8, or too long for its column's index.
        if (s->SqlState() == "22021" || s->SqlState() == "54000") {
            return {domain::Error::Kind::kUnstorable, TrimmedWhat(e.what())};
        }
    }
    return {domain::Error::Kind::kSystem, TrimmedWhat(e.what())};
}

void AppendArrayElement(std::string& out, const std::optional<std::string>& v) {
    if (out.size() > 1) {
        out.push_back(',');
    }
    if (!v) {
        out += "NULL";
        return;
    }
    out.push_back('"');
    for (char c : *v) {
        // A text value ends at a NUL, as libpq sends a bound one; past it the
        // array's own text would end, and with it every other element.
        if (c == '\0') {
            break;
        }
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

std::string TextArray(const std::vector<std::string>& items) {
    std::string out = "{";
    for (const auto& item : items) {
        AppendArrayElement(out, item);
    }
    out.push_back('}');
    return out;
}

}  // namespace component
