#pragma once

// The one admission policy of every queue a request meets on its way to the
// database (the server's gate, the pool's waiters): the order in which
// waiters are let in, and which of them are turned away. Pure bookkeeping
// over times given by the caller, so the policy can be tested without a
// clock.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <iterator>
#include <optional>

#include "internal/base/admission.hpp"

namespace base {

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
//   - waiters that go first (Priority::kFirst) go ahead of every other,
//     oldest first, and are never turned away for the queue's sake.
template <typename T>
class GateQueue {
public:
    using Clock = std::chrono::steady_clock;

    explicit GateQueue(QueueLimits limits) : limits_(limits) {}

    // A waiter that came at since, usually now; one that waits again after
    // a turn that came to nothing keeps its place by its first arrival.
    void Push(T w, Clock::time_point since, Priority priority) {
        auto& q = priority == Priority::kFirst ? first_ : fresh_;
        auto at = q.end();
        while (at != q.begin() && std::prev(at)->since > since) {
            --at;
        }
        q.insert(at, Entry{std::move(w), since});
    }

    bool Empty() const { return first_.empty() && fresh_.empty(); }
    std::size_t Size() const { return first_.size() + fresh_.size(); }

    // Judged by the oldest fresh waiter, which sits at the front whichever
    // end is served: with the newest served first, those served wait little
    // however long the queue has stood.
    bool Congested(Clock::time_point now) const {
        return !fresh_.empty() && (standing_ || now - fresh_.front().since >= limits_.interval);
    }

    // The waiter served next, taken out of the queue; none when empty.
    std::optional<T> Pop(Clock::time_point now) {
        std::optional<T> out;
        if (!first_.empty()) {
            out = std::move(first_.front().w);
            first_.pop_front();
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
        auto it = Find(fresh_, w);
        if (it == fresh_.end() || now - it->since < limits_.shed_after) {
            return false;
        }
        fresh_.erase(it);
        Judge(now);
        return true;
    }

    // A waiter that gives up of its own accord (its time is up) leaves;
    // false when it was not waiting.
    bool Remove(const T& w, Clock::time_point now) {
        for (auto* q : {&first_, &fresh_}) {
            if (auto it = Find(*q, w); it != q->end()) {
                q->erase(it);
                Judge(now);
                return true;
            }
        }
        return false;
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

    static typename std::deque<Entry>::iterator Find(std::deque<Entry>& q, const T& w) {
        return std::find_if(q.begin(), q.end(), [&w](const Entry& e) { return e.w == w; });
    }

    // Whether the queue stands now, kept until no fresh waiter is left.
    bool Judge(Clock::time_point now) {
        standing_ = Congested(now);
        return standing_;
    }

    QueueLimits limits_;
    std::deque<Entry> first_;
    std::deque<Entry> fresh_;
    bool standing_ = false;
};

}  // namespace base
