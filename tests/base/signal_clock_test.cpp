// A signal's timed wait on a clock the test moves.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "internal/base/fiber.hpp"
#include "tests/support/manual_clock.hpp"

namespace {

using std::chrono::milliseconds;

// The wait ends when the clock is moved to its deadline, however little real
// time has passed, and not before; a deadline already reached ends it at
// once; a set that comes first wins.
TEST(SignalOnAClock, EndsWhenTheClockReachesItsDeadline) {
    testsupport::ManualClock clock;
    base::Signal sig;
    const auto deadline = clock.Now() + std::chrono::hours(1);
    auto waited = std::async(std::launch::async, [&] { return sig.Wait(deadline, clock); });
    clock.Advance(std::chrono::minutes(59));
    EXPECT_EQ(waited.wait_for(milliseconds(50)), std::future_status::timeout);
    clock.Advance(std::chrono::minutes(1));
    EXPECT_FALSE(waited.get());

    EXPECT_FALSE(sig.Wait(clock.Now(), clock));

    auto set = std::async(std::launch::async,
                          [&] { return sig.Wait(clock.Now() + std::chrono::hours(1), clock); });
    sig.Set();
    EXPECT_TRUE(set.get());
    EXPECT_TRUE(sig.Wait(clock.Now() + std::chrono::hours(1), clock));
}

}  // namespace
