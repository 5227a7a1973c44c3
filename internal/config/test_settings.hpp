#pragma once

// Waits of the product that tests shorten, and the signals they wait on
// instead of a clock. Each is read from a TEST_* variable of the environment
// (or the env file); nothing else reads them, and without them the product
// keeps its own values.

#include <chrono>
#include <string>

#include "internal/base/admission.hpp"

namespace config {

// How long a failed start waits before the process exits: 5 s, so the last
// line stays readable on a console that closes with the process
// (TEST_EXIT_WAIT_MS).
std::chrono::milliseconds ExitWait();

// The longest time limit any route gets; 0, the default, leaves each route
// its own (TEST_ROUTE_LIMIT_MS).
std::chrono::milliseconds RouteLimitCap();

// How often a websocket is pinged: 5 s (TEST_WS_PING_MS).
std::chrono::milliseconds WsPingPeriod();

// How long after its socket ended a supervised participant is shown offline:
// 3 s (TEST_WS_LEAVE_MS).
std::chrono::milliseconds WsLeaveDelay();

// The queues of requests waiting for the database (the server's and the
// pool's): congested once their oldest request has waited 500 ms
// (TEST_POOL_INTERVAL_MS), longer than a room signing in at once keeps one
// waiting; then a fresh request that has waited 1 s is turned away
// (TEST_POOL_SHED_MS). The defaults are base::QueueLimits'.
base::QueueLimits QueueLimits();

// The CPU time a stretch of a request's fiber may spend on its network
// thread without giving way; 0, the default, checks none
// (TEST_HELD_CPU_MS). Each stretch past it appends a line naming its route
// to the file TEST_HELD_REPORT names, which fails the test run.
std::chrono::microseconds HeldCpuLimit();
std::string HeldReportFile();

// A file that gets one line per finished trash step, whether it wrote a line
// to the trash or not; "" (the default) for none (TEST_TRASH_SETTLED_FILE).
std::string TrashSettledFile();

}  // namespace config
