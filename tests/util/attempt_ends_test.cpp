#include "internal/util/attempt_ends.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::chrono::hours;
using std::chrono::seconds;

const util::AttemptEnds::Time kNoon{hours(24 * 20000 + 12)};

// Over only strictly after its end (as a read finishes only once the working
// time has passed), only for the participant read, and no more once ended.
TEST(AttemptEnds, OverOnceItsEndHasPassedUntilItEnds) {
    util::AttemptEnds ends;
    ends.Running("p1", kNoon, kNoon - seconds(600));
    EXPECT_FALSE(ends.Over("p1", kNoon - seconds(1)));
    EXPECT_FALSE(ends.Over("p1", kNoon));
    EXPECT_TRUE(ends.Over("p1", kNoon + seconds(1)));
    EXPECT_FALSE(ends.Over("p2", kNoon + seconds(1)));
    // A later read moves the end (the schedule was lengthened).
    ends.Running("p1", kNoon + seconds(300), kNoon);
    EXPECT_FALSE(ends.Over("p1", kNoon + seconds(1)));
    ends.Ended("p1");
    EXPECT_FALSE(ends.Over("p1", kNoon + hours(1)));
    EXPECT_EQ(ends.Size(), 0u);
}

// Participants whose time ran out long ago and who stopped asking are
// forgotten as more are read; those of the hour stay known.
TEST(AttemptEnds, ForgetsAttemptsLongOver) {
    util::AttemptEnds ends;
    constexpr int kOld = 1000;
    for (int i = 0; i < kOld; ++i) {
        ends.Running("old" + std::to_string(i), kNoon - hours(3), kNoon - hours(4));
    }
    ends.Running("recent", kNoon - seconds(60), kNoon - hours(1));
    for (int i = 0; i < 100; ++i) {
        ends.Running("now" + std::to_string(i), kNoon + hours(1), kNoon);
    }
    EXPECT_LT(ends.Size(), 200u);
    EXPECT_FALSE(ends.Over("old0", kNoon));
    EXPECT_TRUE(ends.Over("recent", kNoon));
    EXPECT_TRUE(ends.Over("now0", kNoon + hours(2)));
}

}  // namespace
