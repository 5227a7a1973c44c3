/*
 * Runs statements on one libpq connection without blocking the thread: each wait for the socket
 * goes through base::WaitFd. Exec first settles any unread answer, looks the text up among the
 * session's prepared ones, sends it plainly or in a pipeline, flushes, and collects the results.
 * Failures travel as PgFailure, which ConnectionFault sorts into those that end the connection and
 * those it outlives. The connection holds the shared state: the prepared names, the count of
 * unread answers and the last statement_timeout, each of which must match what the server session
 * really has.
 */
#include "internal/component/db_conn.hpp"

#include <optional>
#include <string>
#include <vector>

#include "internal/base/fiber.hpp"

namespace component {

namespace wire {

std::string TrimmedWhat(std::string what) {
    while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) {
        what.pop_back();
    }
    return what;
}

namespace {

// A null connection or an empty libpq message still yields a text, so a failure never carries an
// empty one.
std::string ConnError(PGconn* c) {
    const char* m = c != nullptr ? PQerrorMessage(c) : nullptr;
    return m != nullptr && *m != '\0' ? std::string(m) : std::string("connection lost");
}

}  // namespace

void ThrowBroken(PGconn* c) { throw PgFailure(PgFailure::Kind::kBroken, ConnError(c)); }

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
        // PQflush returned 1, so the socket took only part of the data; the fiber waits until it
        // can take more.
        base::WaitFd(PQsocket(c), true, conn.watch);
        if (PQconsumeInput(c) == 0) {
            ThrowBroken(c);
        }
    }
}

namespace {

// The next result of the statements sent, waiting for it; null when they
// are all read.
PGresult* Next(PgConn& conn) {
    PGconn* c = conn.c;
    // PQgetResult would block the whole thread while libpq is busy, so input is read until a full
    // result is there.
    while (PQisBusy(c) != 0) {
        base::WaitFd(PQsocket(c), false, conn.watch);
        if (PQconsumeInput(c) == 0) {
            ThrowBroken(c);
        }
    }
    return PQgetResult(c);
}

}  // namespace

// Outside a pipeline a null result ends the reading; inside one, null only separates statements
// and the sync result ends it.
Result Collect(PgConn& conn, bool pipeline, std::vector<ExecStatusType>* statuses) {
    PGconn* c = conn.c;
    Result last;
    std::optional<PgFailure> failed;
    while (true) {
        PGresult* r = Next(conn);
        // Recorded before the errors are sorted out, so failed and aborted statements keep their
        // places and a caller can find one by its position in the order sent.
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
            // Only the first failure is kept, since what follows it in a pipeline is merely
            // aborted.
            if (!failed) {
                const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                const char* msg = PQresultErrorMessage(r);
                failed.emplace(PQstatus(c) == CONNECTION_BAD ? PgFailure::Kind::kBroken
                                                             : PgFailure::Kind::kSql,
                               msg != nullptr && *msg != '\0' ? msg : ConnError(c),
                               state != nullptr ? state : "");
            }
            PQclear(r);
            // A dead connection will deliver no sync result, so waiting for one would not end.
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
            // Thrown as kBroken because the session is left in the middle of a COPY, and
            // ConnectionFault then reports the connection as unusable.
            throw PgFailure(PgFailure::Kind::kBroken, "COPY is not spoken here");
        }
        // Each success replaces the one before, so the last statement's result is returned; r is
        // handed over here, not cleared.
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
        // The counter moves on even if the preparation then fails, so a text that failed as s1 is
        // tried next as s2 and no name is used twice in a session.
        fresh = "s" + std::to_string(++conn.prepared_seq);
    }
    return nullptr;
}

bool SendInPipeline(PGconn* c,
                    const char* sql,
                    int n,
                    const char* const* values,
                    const int* lengths,
                    const std::string* name,
                    const std::string& fresh) {
    if (!fresh.empty()) {
        // Sending the execution before the preparation has answered is allowed only in pipeline
        // mode.
        return PQsendPrepare(c, fresh.c_str(), sql, n, nullptr) != 0 &&
               PQsendQueryPrepared(c, fresh.c_str(), n, values, lengths, nullptr, 0) != 0;
    }
    if (name != nullptr) {
        return PQsendQueryPrepared(c, name->c_str(), n, values, lengths, nullptr, 0) != 0;
    }
    // The extended protocol, as a pipeline needs: one statement a text.
    return PQsendQueryParams(c, sql, n, nullptr, values, lengths, nullptr, 0) != 0;
}

}  // namespace wire

using wire::Collect;
using wire::ConnError;
using wire::Flush;
using wire::PreparedName;
using wire::SendInPipeline;
using wire::ThrowBroken;
using wire::TrimmedWhat;

// The destructor does not run when a constructor throws, so each failing path calls PQfinish
// itself.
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
    // libpq asks that the first wait be for writing, as if PQconnectPoll had just returned this
    // value.
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (st != PGRES_POLLING_OK) {
        if (st == PGRES_POLLING_FAILED) {
            std::string err = TrimmedWhat(ConnError(c));
            PQfinish(c);
            c = nullptr;
            throw PgFailure(PgFailure::Kind::kBroken, err);
        }
        // The socket is asked for anew each time, as libpq may change it while connecting, for
        // instance when it tries another address.
        base::WaitFd(PQsocket(c), st == PGRES_POLLING_WRITING);
        st = PQconnectPoll(c);
    }
    // From here PQflush returns with data left over instead of blocking, which Flush relies on.
    PQsetnonblocking(c, 1);
}

PgConn::~PgConn() {
    watch.reset();  // before the socket closes and its number can be reused
    if (c != nullptr) {
        PQfinish(c);
    }
}

void PgConn::Settle() {
    if (unread == 0) {
        return;
    }
    // Cleared before reading, so a read that throws is not tried again by the next call.
    unread = 0;
    try {
        Collect(*this, false);
    } catch (const PgFailure& e) {
        // The answer itself does not matter, only that nothing is left of it.
        if (e.Which() == PgFailure::Kind::kBroken || !IsOpen()) {
            throw;
        }
    }
}

Result PgConn::Exec(const char* sql,
                    int n,
                    const char* const* values,
                    const int* lengths,
                    std::string_view prefix) {
    if (!IsOpen()) {
        ThrowBroken(c);
    }
    Settle();
    std::string fresh;
    const std::string* name = PreparedName(*this, sql, n, fresh);
    // A known text without a prefix takes the plain path. A new text with a prefix sends three
    // statements in one round trip: prefix, preparation, execution.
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
    // Leaves pipeline mode on return and on throw alike; libpq permits it once Collect has read
    // through the sync.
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
        // With a prefix the preparation is at index 1. If the prefix fails, the statuses are an
        // error and two aborted ones, so the name is not stored.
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
        // A prepared statement outlives the failure of its execution, so the name is stored here
        // too, or the text would be prepared again under another.
        remember();
        throw;
    }
}

bool ConnectionFault(const std::exception& e, PgConn& conn) {
    if (!conn.IsOpen()) {
        return true;
    }
    const auto* f = dynamic_cast<const PgFailure*>(&e);
    if (f == nullptr) {
        return false;  // thrown by the caller's own code between statements
    }
    switch (f->Which()) {
        case PgFailure::Kind::kBroken:
        case PgFailure::Kind::kCommitUnknown:
            return true;
        case PgFailure::Kind::kUsage:
            return false;
        case PgFailure::Kind::kSql:
            break;
    }
    // Class 08 is a connection exception; 57P01..57P03 end the backend.
    const std::string& state = f->SqlState();
    // Matches by prefix: 57P01 counts as a fault, while 57014, a statement cancelled by its
    // timeout, leaves the connection usable.
    return state.rfind("08", 0) == 0 || state.rfind("57P0", 0) == 0;
}

void ApplyDeadline(PgConn& conn, const base::Ctx& ctx) {
    long long want = 0;
    if (ctx.HasDeadline()) {
        // With 1200 ms left this gives 2199 / 1000 = 2, so 2000; a full 2000 stays 2000. Without a
        // deadline want stays 0, which turns the timeout off.
        want = (ctx.RemainingMs() + 999) / 1000 * 1000;
    }
    if (want == conn.timeout_ms) {
        return;
    }
    conn.timeout_ms = -1;  // unknown until the SET has gone through
    std::string sql = "SET statement_timeout = " + std::to_string(want);
    // Sent with no values, so these texts take up none of the session's prepared names.
    conn.Exec(sql.c_str(), 0, nullptr, nullptr);
    conn.timeout_ms = want;
}

}  // namespace component
