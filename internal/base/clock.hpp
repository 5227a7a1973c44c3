#pragma once

// The time the queues for the database go by (the server's gate, the pool,
// a batch), read through an object so that their tests move it instead of
// waiting the real intervals out.

#include <chrono>
#include <functional>
#include <memory>

namespace base {

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;
    // A clock that moves only when told calls wake once it has been moved
    // to at or past it (at once when it is there already), for as long as
    // the returned handle lives; dropping the handle waits for a wake under
    // way, so what wake touches may go right after. A clock that moves by
    // itself returns none: the caller's own wait, timed to at, wakes it.
    virtual std::shared_ptr<void> OnReach(TimePoint at, std::function<void()> wake) const = 0;
};

// The machine's steady clock.
std::shared_ptr<const Clock> MachineClock();

}  // namespace base
