#pragma once

// The vocabulary of the one admission policy that every queue a request meets
// on its way to the database keeps (the server's gate, a batch, the pool's
// waiters; see GateQueue).

#include <chrono>

namespace base {

// A waiter's place in those queues.
enum class Priority {
    // Let in as the policy says, and turned away once the queue stands.
    kFresh,
    // Ahead of every fresh waiter, oldest first, and never turned away for
    // the queue's sake: a request whose statements have begun at the
    // database, or whose work is fixed (finishing an attempt whose time is
    // over).
    kFirst,
};

// When a queue stands, and when a fresh waiter of a standing one is turned
// away. The one place of their defaults.
struct QueueLimits {
    std::chrono::milliseconds interval{500};
    std::chrono::milliseconds shed_after{1000};
};

}  // namespace base
