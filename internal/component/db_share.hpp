#pragma once

// The shared pipeline: one call's independent statements under way at once
// go to the server together over one leased connection.

#include <cstdint>
#include <functional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "internal/component/database.hpp"
#include "internal/component/db_conn.hpp"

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

// Runs one statement behind those the share's other fibers sent; its results
// are read in turn.
Result ExecShared(base::DbShare& s,
                  PgConn& conn,
                  const char* sql,
                  int n,
                  const char* const* values,
                  const int* lengths);

}  // namespace component
