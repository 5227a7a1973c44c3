#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "domain/db.hpp"
#include "internal/base/admission.hpp"
#include "internal/config/config.hpp"

namespace base {
class Clock;
}  // namespace base

namespace component {

// Holds one libpq connection; complete only where db_session.hpp is included.
struct PgConn;

// A connection pool over libpq with the DB_CONNECTION_* limits.
class Pool {
public:
    struct Limits {
        std::chrono::minutes max_lifetime{0};  // 0: no limit
        std::chrono::minutes max_idle_time{0};
        int max_idle = 0;  // 0 or less: no idle connection is kept
        int max_open = 0;  // 0 or less: no limit
        // The queue of requests waiting for a connection (see the pool);
        // TEST_POOL_INTERVAL_MS, TEST_POOL_SHED_MS.
        base::QueueLimits queue;
    };

    class Lease {
    public:
        Lease() = default;
        // born: when the connection was opened; since: when it was lent.
        Lease(Pool* pool,
              std::unique_ptr<PgConn> c,
              std::chrono::steady_clock::time_point born,
              std::chrono::steady_clock::time_point since);
        Lease(Lease&&) noexcept;
        Lease& operator=(Lease&&) noexcept;
        ~Lease();
        PgConn& Pg() { return *conn_; }
        // A connection that failed mid-statement is closed instead of reused.
        void MarkBroken() { broken_ = true; }

    private:
        void Release();
        Pool* pool_ = nullptr;
        std::unique_ptr<PgConn> conn_;
        std::chrono::steady_clock::time_point born_{};
        std::chrono::steady_clock::time_point since_{};
        bool broken_ = false;
    };

    virtual ~Pool() = default;
    virtual domain::Result<Lease> Acquire(const base::Ctx& ctx) = 0;
    virtual int MaxOpen() const = 0;
    // Connections lent out now.
    virtual int InUse() = 0;
    // Requests waiting for a connection, for tests.
    virtual std::size_t Waiting() = 0;
    // What its queue goes by; the batches over it go by it too.
    virtual const base::Clock& QueueClock() const = 0;

protected:
    virtual void Return(std::unique_ptr<PgConn> c,
                        std::chrono::steady_clock::time_point born,
                        std::chrono::steady_clock::time_point since,
                        bool broken) = 0;
};

// The libpq connection text built from separate values, each quoted, so a
// password with blanks, quotes or "=" stays one value.
std::string ConnectionInfo(const config::Config::DatabasePart& db);

// The same with a host name looked up here, once, and its addresses given to
// libpq as hostaddr: a connection opened later on a network thread then needs
// no lookup, which libpq would make there and wait for. An address, a socket
// folder or a name that cannot be found is left as it is.
std::string ResolvedConnectionInfo(const config::Config::DatabasePart& db);

// Opens the pool and pings the database once. clock: what its queue goes
// by (tests); none, the machine's steady clock.
domain::Result<std::shared_ptr<Pool>> GetDatabaseConnection(
    const config::Config::DatabasePart& db, std::shared_ptr<const base::Clock> clock = nullptr);

// The DbRepository over the pool.
std::unique_ptr<domain::DbRepository> NewDbRepository(std::shared_ptr<Pool> pool);

}  // namespace component
