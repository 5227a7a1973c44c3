/*
 * Covers two helpers whose effect hangs on object lifetime: a mark frees its key when the hold
 * goes, and a task owner waits in its destructor. The inner blocks set the moment at which that
 * happens.
 */
#include "internal/util/busy_marks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "internal/util/background_tasks.hpp"

namespace {

TEST(BusyMarks, KeyHeldUntilItsHoldGoes) {
    util::BusyMarks marks;
    {
        auto first = marks.Take("delta:p1");
        ASSERT_TRUE(first);
        EXPECT_FALSE(marks.Take("delta:p1"));
        // These holds are temporaries and end with their statement; they show that other keys are
        // free while the first is held.
        EXPECT_TRUE(marks.Take("finish:p1"));
        EXPECT_TRUE(marks.Take("delta:p2"));
    }
    EXPECT_TRUE(marks.Take("delta:p1"));
}

// A refused take must not free the key the first hold still has.
TEST(BusyMarks, RefusedTakeLeavesTheKey) {
    util::BusyMarks marks;
    auto first = marks.Take("enroll:p1");
    { auto second = marks.Take("enroll:p1"); }
    EXPECT_FALSE(marks.Take("enroll:p1"));
}

TEST(BackgroundTasks, OwnerWaitsForEveryTask) {
    // Declared outside the block so that it outlives the tasks, which count on it by reference.
    std::atomic<int> done = 0;
    {
        util::BackgroundTasks tasks;
        for (int i = 0; i < 4; ++i) {
            tasks.Run([&done] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ++done;
            });
        }
    }
    EXPECT_EQ(done, 4);
}

}  // namespace
