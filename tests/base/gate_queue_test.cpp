// The order of requests waiting for the database, on times given by hand.

#include "internal/base/gate_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One move in a hand-timed run. The times are offsets from a common start and need not rise from
// step to step: one case checks shedding at 99 ms and then pushes a waiter that arrived at 50 ms.
struct Step {
    enum Kind { kPush, kPushFirst, kPop, kShed, kRemove } kind;
    int at_ms;
    std::string name;   // pushed, shed or removed; for a pop, the one wanted ("" for none)
    bool shed = false;  // for a shed or a removal: whether it was turned away or left
    // Zero is a real arrival time, so -1 marks "not given".
    int since_ms = -1;  // for a push, its arrival when earlier than at_ms
};

// Pushes, pops and shedding checks at the given times against limits of
// 100 ms (interval) and 200 ms (shedding).
TEST(GateQueue, ServesInTurnUntilTheQueueStandsThenNewestFirstAndSheds) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // With an interval of 100 ms, the first case pops "a" after a wait of 50 ms and order of
    // arrival holds; in the third, "a" has waited 130 ms at the first pop, so the newest, "c",
    // leaves first. The shedding limit is inclusive: "b", pushed at 50, stays at 210 after 160 ms
    // and is turned away at 250 after exactly 200. The empty pop at 260 shows that a shed waiter
    // has also left the queue.
    std::vector<Case> cases = {
        {"a burst shorter than the interval is served in arrival order",
         {{Step::kPush, 0, "a"},
          {Step::kPush, 10, "b"},
          {Step::kPush, 20, "c"},
          {Step::kPop, 50, "a"},
          {Step::kPop, 60, "b"},
          {Step::kPop, 70, "c"},
          {Step::kPop, 80, ""}}},
        {"a queue never empty but moving fast keeps arrival order",
         {{Step::kPush, 0, "a"},
          {Step::kPush, 50, "b"},
          {Step::kPop, 60, "a"},
          {Step::kPush, 100, "c"},
          {Step::kPop, 110, "b"},
          {Step::kPush, 150, "d"},
          {Step::kPop, 160, "c"},
          {Step::kShed, 220, "d", false},
          {Step::kPop, 230, "d"}}},
        {"a standing queue serves the newest first",
         {{Step::kPush, 0, "a"},
          {Step::kPush, 10, "b"},
          {Step::kPush, 120, "c"},
          {Step::kPop, 130, "c"},
          {Step::kPop, 140, "b"},
          {Step::kPop, 150, "a"}}},
        {"waiters that go first do so oldest first, in either order of service",
         {{Step::kPush, 0, "a"},
          {Step::kPushFirst, 10, "u1"},
          {Step::kPushFirst, 20, "u2"},
          {Step::kPush, 30, "b"},
          {Step::kPop, 40, "u1"},
          {Step::kPop, 150, "u2"},
          {Step::kPop, 160, "b"},
          {Step::kPop, 170, "a"}}},
        {"only a standing queue turns away, and only those that waited long enough",
         {{Step::kPush, 0, "a"},
          {Step::kShed, 99, "a", false},
          {Step::kPush, 50, "b"},
          {Step::kShed, 210, "a", true},
          {Step::kShed, 210, "b", false},
          {Step::kShed, 250, "b", true},
          {Step::kPop, 260, ""}}},
        {"a waiter that goes first is never turned away",
         {{Step::kPushFirst, 0, "u"},
          {Step::kPush, 0, "a"},
          {Step::kShed, 500, "u", false},
          {Step::kShed, 500, "a", true},
          {Step::kPop, 510, "u"}}},
        {"a waiter that gives up leaves from wherever it waits",
         {{Step::kPush, 0, "a"},
          {Step::kPushFirst, 5, "u"},
          {Step::kPush, 10, "b"},
          {Step::kRemove, 20, "a", true},
          {Step::kRemove, 20, "u", true},
          {Step::kRemove, 20, "u", false},
          {Step::kPop, 30, "b"},
          {Step::kPop, 40, ""}}},
        {"one that waits again keeps its place by its first arrival",
         {{Step::kPush, 0, "a"},
          {Step::kPush, 10, "b"},
          {Step::kRemove, 20, "a", true},
          {Step::kPush, 30, "a", false, 0},
          {Step::kPop, 40, "a"},
          {Step::kPop, 50, "b"}}},
        {"a queue that empties stands again only after a whole interval",
         {{Step::kPush, 0, "a"},
          {Step::kPop, 150, "a"},
          {Step::kPush, 160, "b"},
          {Step::kPush, 170, "c"},
          {Step::kShed, 250, "b", false},
          {Step::kPop, 255, "b"},
          {Step::kPop, 265, "c"}}},
    };
    // The clock is read once and all later times are computed from it, so how fast the test runs
    // cannot change a result.
    const auto t0 = Clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new queue for each case, so no waiter and no standing state carries over.
        base::GateQueue<std::string> q(base::QueueLimits{milliseconds(100), milliseconds(200)});
        for (const auto& s : c.steps) {
            SCOPED_TRACE(s.at_ms);
            const auto at = t0 + milliseconds(s.at_ms);
            switch (s.kind) {
                case Step::kPush:
                case Step::kPushFirst:
                    // The time passed is the arrival, not the moment of the call. When "a" is
                    // pushed again at 30 with since_ms 0, it ranks before "b", which arrived at
                    // 10, and is popped first at 40.
                    q.Push(s.name, s.since_ms < 0 ? at : t0 + milliseconds(s.since_ms),
                           s.kind == Step::kPushFirst ? base::Priority::kFirst
                                                      : base::Priority::kFresh);
                    break;
                case Step::kPop:
                    // An empty queue and a waiter named "" look the same here, so pushed names
                    // must not be empty.
                    EXPECT_EQ(q.Pop(at).value_or(""), s.name);
                    break;
                case Step::kShed:
                    EXPECT_EQ(q.Shed(s.name, at), s.shed) << s.name;
                    break;
                case Step::kRemove:
                    // Removing the same name twice expects true and then false, as with "u" at 20.
                    EXPECT_EQ(q.Remove(s.name, at), s.shed) << s.name;
                    break;
            }
        }
    }
}

// A waiter looks again once it has waited both the shedding time and an
// interval, when the queue it is in stands; past that, a step later.
TEST(GateQueue, NextCheckComesWhenTurningAwayCouldApply) {
    const auto t0 = Clock::now();
    // The two limits swap roles but the larger is 400 in both rounds, so the first check falls at
    // 400 whichever limit sets it.
    for (auto [interval, shed] : {std::pair{400, 200}, std::pair{200, 400}}) {
        base::GateQueue<int> q(base::QueueLimits{milliseconds(interval), milliseconds(shed)});
        q.Push(1, t0, base::Priority::kFresh);
        EXPECT_EQ(q.NextCheck(t0, t0), t0 + milliseconds(400));
        EXPECT_EQ(q.NextCheck(t0, t0 + milliseconds(200)), t0 + milliseconds(400));
        // At 450 the 400 ms mark has passed, so the next look is an eighth of the shedding time
        // after now: 475 for a limit of 200, 500 for 400.
        EXPECT_EQ(q.NextCheck(t0, t0 + milliseconds(450)), t0 + milliseconds(450 + shed / 8));
        // Shedding already succeeds at exactly 400, the time NextCheck named, so a waiter that
        // wakes then need not look twice.
        EXPECT_TRUE(q.Shed(1, t0 + milliseconds(400)));
    }
}

}  // namespace
