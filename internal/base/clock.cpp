/*
 * Hands out one shared clock over the machine's steady time. It moves by itself, so OnReach never
 * calls wake and returns null; callers must time their own wait.
 */
#include "internal/base/clock.hpp"

namespace base {

namespace {

class machineClock final : public Clock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    std::shared_ptr<void> OnReach(TimePoint, std::function<void()>) const override {
        return nullptr;
    }
};

}  // namespace

std::shared_ptr<const Clock> MachineClock() {
    static const std::shared_ptr<const Clock> clock = std::make_shared<machineClock>();
    return clock;
}

}  // namespace base
