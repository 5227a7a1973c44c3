#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/config/config.hpp"

typedef struct pg_conn PGconn;

namespace testsupport {

// The sessions waiting for an advisory lock, once there are n (or after 5 s).
int AdvisoryLockWaiters(PGconn* admin, int n);

// A database of its own for one test, copied from the template that
// scripts/test loaded with the schema and seed; dropped at the end.
class ScratchDb {
public:
    ScratchDb();
    // Only a fresh name on the scratch server, for a test that makes the
    // database itself the way an install does; still dropped at the end.
    struct Unmade {};
    explicit ScratchDb(Unmade);
    ~ScratchDb();
    bool Ok() const { return ok_; }
    // Why there is no database, naming the host and port tried; "" when Ok.
    const std::string& Error() const { return error_; }
    const config::Config::DatabasePart& Part() const { return part_; }
    // The same for a pool of the given number of connections, all kept idle.
    config::Config::DatabasePart Part(int connections) const {
        auto part = part_;
        part.ConnMaxOpenSize = connections;
        part.ConnMaxIdleSize = connections;
        return part;
    }
    // Runs SQL text (no parameters; test fixtures only) and returns the first
    // column of the first row, or "" for none.
    std::string Exec(const std::string& sql) const;
    // One statement with bound values (nullopt is NULL); the same answer.
    std::string Exec(const std::string& sql,
                     const std::vector<std::optional<std::string>>& values) const;
    // The sessions of this database waiting for a lock, once there are n (or
    // after 5 s): a test that holds a lock knows when the others have come to
    // it, instead of guessing how long they take.
    int LockWaiters(int n) const;

private:
    explicit ScratchDb(bool from_template);
    bool ok_ = false;
    std::string error_;
    config::Config::DatabasePart part_;
};

}  // namespace testsupport

// Fails the test when its scratch PostgreSQL cannot be had. A skip would
// leave a run without a database green, hiding every database fault.
#define REQUIRE_PG(db)                    \
    do {                                  \
        if (!(db).Ok()) {                 \
            GTEST_FAIL() << (db).Error(); \
        }                                 \
    } while (0)
