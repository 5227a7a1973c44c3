/*
 * Gives each test a PostgreSQL database of its own, cloned from a template, and drops it
 * afterwards. The TEST_PG_ variables say where the server is; creating and dropping go through the
 * "postgres" database, while Exec connects to the scratch one. Construction does not throw for an
 * unusable server but leaves ok_ false and a reason in error_. The two waiter functions poll until
 * an expected number of sessions is blocked, so a test can time its next step.
 */
#include "tests/support/pg.hpp"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "internal/component/database.hpp"
#include "internal/component/db_conn.hpp"

namespace testsupport {

namespace {

std::string Env(const char* k) {
    const char* v = std::getenv(k);
    return v == nullptr ? "" : v;
}

std::string AdminInfo(const std::string& db) {
    config::Config::DatabasePart p;
    p.Host = Env("TEST_PG_HOST");
    p.Port = Env("TEST_PG_PORT");
    p.User = Env("TEST_PG_USER");
    p.Name = db;
    // A host that drops packets must fail the test, not hang it.
    return component::ConnectionInfo(p) + " connect_timeout=10";
}

// Doubles inner quotes, as SQL identifiers require: a"b becomes "a""b".
std::string QuoteName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

component::Result Run(component::PgConn& c, const std::string& sql) {
    return c.Exec(sql.c_str(), 0, nullptr, nullptr);
}

}  // namespace

ScratchDb::ScratchDb() : ScratchDb(true) {}

ScratchDb::ScratchDb(Unmade) : ScratchDb(false) {}

ScratchDb::ScratchDb(bool from_template) {
    if (Env("TEST_PG_HOST").empty()) {
        error_ = "no scratch PostgreSQL: TEST_PG_HOST is not set (scripts/test starts one)";
        return;
    }
    std::string port = Env("TEST_PG_PORT").empty() ? "(default port)" : Env("TEST_PG_PORT");
    std::random_device rd;
    // The process id separates test programs running together, the random part the databases
    // within one.
    std::string name = "t_" + std::to_string(getpid()) + "_" + std::to_string(rd() % 1000000);
    try {
        // Connects even when no database is to be made, so an unreachable server is reported in
        // both cases.
        component::PgConn c(AdminInfo("postgres"));
        if (from_template) {
            // Run without BEGIN, since PostgreSQL refuses CREATE DATABASE inside a transaction
            // block.
            Run(c, "CREATE DATABASE " + QuoteName(name) + " TEMPLATE " +
                       QuoteName(Env("TEST_PG_TEMPLATE")));
        }
    } catch (const std::exception& e) {
        error_ = "scratch PostgreSQL at " + Env("TEST_PG_HOST") + ":" + port +
                 " unusable (template \"" + Env("TEST_PG_TEMPLATE") + "\"): " + e.what();
        return;
    }
    part_.Host = Env("TEST_PG_HOST");
    part_.Port = Env("TEST_PG_PORT");
    part_.User = Env("TEST_PG_USER");
    part_.Name = name;
    part_.Tz = "UTC";
    part_.ConnMaxIdleSize = 4;
    part_.ConnMaxOpenSize = 8;
    // Set last: the destructor drops a database only when this is true.
    ok_ = true;
}

ScratchDb::~ScratchDb() {
    if (!ok_) {
        return;
    }
    try {
        component::PgConn c(AdminInfo("postgres"));
        // IF EXISTS covers a database that was never made; FORCE ends sessions still connected,
        // which would otherwise block the drop.
        Run(c, "DROP DATABASE IF EXISTS " + QuoteName(part_.Name) + " WITH (FORCE)");
    } catch (const std::exception&) {
    }
}

namespace {

// No row, no column and NULL all read as "", so a test that must tell them apart has to ask in
// SQL, for example with IS NULL.
std::string FirstValue(const component::Result& r) {
    if (r.empty() || r.Columns() == 0 || r[0][0].IsNull()) {
        return "";
    }
    return r[0][0].CStr();
}

}  // namespace

std::string ScratchDb::Exec(const std::string& sql) const {
    // One transaction, as a script of several statements runs as a whole.
    component::PgConn c(component::ConnectionInfo(part_));
    Run(c, "BEGIN");
    auto r = Run(c, sql);
    Run(c, "COMMIT");
    return FirstValue(r);
}

std::string ScratchDb::Exec(const std::string& sql,
                            const std::vector<std::optional<std::string>>& values) const {
    std::vector<const char*> bound;
    bound.reserve(values.size());
    for (const auto& v : values) {
        // These pointers refer into values, which outlives the call. An absent value becomes a
        // null pointer and so SQL NULL, while "" stays an empty string.
        bound.push_back(v ? v->c_str() : nullptr);
    }
    component::PgConn c(component::ConnectionInfo(part_));
    return FirstValue(c.Exec(sql.c_str(), static_cast<int>(bound.size()), bound.data(), nullptr));
}

// Looks up to 500 times, 10 ms apart, so about five seconds plus query time, and returns the last
// count for the caller to compare. admin must be connected to the database being watched, as the
// query filters on current_database().
int AdvisoryLockWaiters(PGconn* admin, int n) {
    int waiting = 0;
    for (int i = 0; i < 500 && waiting != n; ++i) {
        // Tests running beside this one wait on the same lock numbers in
        // databases of their own.
        PGresult* r = PQexec(admin,
                             "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' "
                             "AND NOT granted AND database = (SELECT oid FROM pg_database "
                             "WHERE datname = current_database())");
        waiting = std::atoi(PQgetvalue(r, 0, 0));
        PQclear(r);
        if (waiting != n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return waiting;
}

// Counts sessions waiting for any heavyweight lock, not just advisory ones. Each look opens a new
// connection through Exec.
int ScratchDb::LockWaiters(int n) const {
    int waiting = 0;
    for (int i = 0; i < 500; ++i) {
        waiting = std::atoi(Exec("SELECT count(*) FROM pg_stat_activity "
                                 "WHERE datname = current_database() AND wait_event_type = 'Lock'")
                                .c_str());
        if (waiting == n) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return waiting;
}

}  // namespace testsupport
