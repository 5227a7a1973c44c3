#pragma once

// A clock the test moves by hand, for the queues for the database.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "internal/base/clock.hpp"

namespace testsupport {

class ManualClock final : public base::Clock {
public:
    // Starts at the machine's now, so deadlines counted from either clock
    // stay near one another.
    ManualClock() : now_(std::chrono::steady_clock::now()) {}

    TimePoint Now() const override {
        std::lock_guard<std::mutex> lock(mu_);
        return now_;
    }

    // Moves the clock on and wakes every wait it has reached.
    void Advance(std::chrono::steady_clock::duration d) {
        std::lock_guard<std::mutex> lock(mu_);
        now_ += d;
        for (auto it = alarms_.begin(); it != alarms_.end();) {
            if (it->second.at <= now_) {
                it->second.wake();
                it = alarms_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::shared_ptr<void> OnReach(TimePoint at, std::function<void()> wake) const override {
        std::lock_guard<std::mutex> lock(mu_);
        const auto id = next_++;
        if (at <= now_) {
            wake();
        } else {
            alarms_.emplace(id, Alarm{at, std::move(wake)});
        }
        // The wakes run under mu_: taking it here waits out one under way.
        return std::shared_ptr<void>(new int(0), [this, id](void* p) {
            delete static_cast<int*>(p);
            std::lock_guard<std::mutex> held(mu_);
            alarms_.erase(id);
        });
    }

private:
    struct Alarm {
        TimePoint at;
        std::function<void()> wake;
    };
    mutable std::mutex mu_;
    TimePoint now_;
    mutable std::map<std::uint64_t, Alarm> alarms_;
    mutable std::uint64_t next_ = 0;
};

}  // namespace testsupport
