#pragma once

// One libpq connection and the wire work of its statements (the database
// layer's own sources and repository sources only: brings in libpq).

#include <libpq-fe.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/ctx.hpp"
#include "internal/base/fiber.hpp"
#include "internal/component/database.hpp"
#include "internal/component/db_result.hpp"

namespace component {

// One libpq connection in non-blocking mode: statements wait on its socket
// through base::WaitFd, so a fiber gives way while the server works.
struct PgConn {
    // Connects, waiting the same way; throws PgFailure when it cannot.
    explicit PgConn(const std::string& info);
    ~PgConn();
    PgConn(const PgConn&) = delete;
    PgConn& operator=(const PgConn&) = delete;
    bool IsOpen() const { return c != nullptr && PQstatus(c) == CONNECTION_OK; }
    // Reads the answer of a statement sent without waiting for it (the
    // ROLLBACK of a dropped transaction) before anything else is sent;
    // throws PgFailure when the connection is gone.
    void Settle();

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
    // Statements sent whose answers nobody waited for (see Settle).
    int unread = 0;
};

// Whether the failure shows the connection itself is gone or unusable (its
// backend died, was terminated, or libpq lost it): such a connection is
// closed, never handed out again.
bool ConnectionFault(const std::exception& e, PgConn& conn);

// Applies the ctx's deadline to the session as statement_timeout, rounded up
// to whole seconds so that most statements need no extra round trip; runs
// outside any transaction, so a rollback cannot undo it.
void ApplyDeadline(PgConn& conn, const base::Ctx& ctx);

// The steps of a statement on the wire, shared by a connection's own
// statements and the shared pipeline.
namespace wire {

std::string TrimmedWhat(std::string what);
[[noreturn]] void ThrowBroken(PGconn* c);
// Sends what libpq holds and reads whatever arrives meanwhile, so a server
// that answers before taking all of a large statement cannot stall us.
void Flush(PgConn& conn);
// Reads every result of what was sent; returns the last statement's, or
// throws the first failure once all are read (so the connection is left
// ready for the next statement).
Result Collect(PgConn& conn, bool pipeline, std::vector<ExecStatusType>* statuses = nullptr);
// A text with values runs as a statement prepared on the session: the name
// it has, or null with fresh set to the name to prepare it under in the same
// round trip. Texts past the cap (a caller that builds many shapes) run
// unnamed, as plain statements do (null, fresh left empty).
const std::string* PreparedName(PgConn& conn, const char* sql, int n, std::string& fresh);
// Sends one statement of a pipeline, prepared first under fresh where that
// is set, else by its prepared name or as it is; false when libpq refused.
bool SendInPipeline(PGconn* c,
                    const char* sql,
                    int n,
                    const char* const* values,
                    const int* lengths,
                    const std::string* name,
                    const std::string& fresh);

}  // namespace wire

}  // namespace component
