#pragma once

// The order in which requests waiting for the database are let in, and which
// of them are turned away. Pure bookkeeping over times given by the caller,
// so the policy can be tested without a clock.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace web {

// An exam on a machine too small for it must slow down, not collapse. Served
// first come, first served, a backlog past the requests' time limits makes
// nearly every request wait out its whole limit and then fail, and the work
// done for it is lost. So, in the manner of CoDel with adaptive LIFO:
//   - the queue counts as standing once its oldest fresh waiter has waited a
//     whole interval, and stays so until no fresh waiter is left. A queue
//     that is never empty but moves fast (every waiter let in within a few
//     milliseconds) does not stand, nor does the burst of every attempt
//     finishing at once, which is cleared in turn well within the interval;
//   - until it stands it is served in arrival order; once it stands, the
//     newest waiter goes first, since it can still be served well within its
//     limit;
//   - a standing queue turns a waiter away once it has waited shed_after,
//     long before its own limit, so the client learns at once and asks again;
//   - urgent waiters (a finish) go ahead of every other, oldest first, and
//     are never turned away for the queue's sake.
struct GateLimits {
    std::chrono::milliseconds interval{500};
    std::chrono::milliseconds shed_after{1000};
};

template <typename T>
class GateQueue {
public:
    using Clock = std::chrono::steady_clock;

    explicit GateQueue(GateLimits limits) : limits_(limits) {}

    void Push(T w, Clock::time_point now, bool urgent) {
        (urgent ? urgent_ : fresh_).push_back(Entry{std::move(w), now});
    }

    bool Empty() const { return urgent_.empty() && fresh_.empty(); }
    std::size_t Size() const { return urgent_.size() + fresh_.size(); }

    // Judged by the oldest fresh waiter, which sits at the front whichever
    // end is served: with the newest served first, those served wait little
    // however long the queue has stood.
    bool Congested(Clock::time_point now) const {
        return !fresh_.empty() && (standing_ || now - fresh_.front().since >= limits_.interval);
    }

    // The waiter served next, taken out of the queue; none when empty.
    std::optional<T> Pop(Clock::time_point now) {
        std::optional<T> out;
        if (!urgent_.empty()) {
            out = std::move(urgent_.front().w);
            urgent_.pop_front();
        } else if (fresh_.empty()) {
            return out;
        } else if (Judge(now)) {
            out = std::move(fresh_.back().w);
            fresh_.pop_back();
        } else {
            out = std::move(fresh_.front().w);
            fresh_.pop_front();
        }
        Judge(now);
        return out;
    }

    // Whether w must be turned away now; if so it leaves the queue. Those
    // that waited longest sit at the front, so the search is short.
    bool Shed(const T& w, Clock::time_point now) {
        if (!Judge(now)) {
            return false;
        }
        auto it =
            std::find_if(fresh_.begin(), fresh_.end(), [&w](const Entry& e) { return e.w == w; });
        if (it == fresh_.end() || now - it->since < limits_.shed_after) {
            return false;
        }
        fresh_.erase(it);
        Judge(now);
        return true;
    }

    // When a fresh waiter that came at since is next worth a look, to see
    // whether it must be turned away: once it has waited both the shedding
    // time and an interval, the queue it is still in stands.
    Clock::time_point NextCheck(Clock::time_point since, Clock::time_point now) const {
        const auto at = since + std::max(limits_.shed_after, limits_.interval);
        const auto step =
            std::max<Clock::duration>(limits_.shed_after / 8, std::chrono::milliseconds(1));
        return at > now ? at : now + step;
    }

private:
    struct Entry {
        T w;
        Clock::time_point since;
    };

    // Whether the queue stands now, kept until no fresh waiter is left.
    bool Judge(Clock::time_point now) {
        standing_ = Congested(now);
        return standing_;
    }

    GateLimits limits_;
    std::deque<Entry> urgent_;
    std::deque<Entry> fresh_;
    bool standing_ = false;
};

}  // namespace web
