#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace util {

// When each participant's running attempt runs out of time, as this process
// last read it, so that a request can be known for one that finishes its
// attempt before the attempt is read. Only a hint: a participant this
// process has not seen, or whose attempt changed elsewhere since, is told
// as not known.
class AttemptEnds {
public:
    using Time = std::chrono::system_clock::time_point;

    // The participant's attempt runs until end, as read at now.
    void Running(const std::string& peserta_id, Time end, Time now);
    // It has ended, or there is none.
    void Ended(const std::string& peserta_id);
    // Whether its attempt, as last read, has run out of time by now.
    bool Over(const std::string& peserta_id, Time now) const;
    std::size_t Size() const;

private:
    mutable std::mutex mu_;
    std::unordered_map<std::string, Time> ends_;
    std::size_t sweep_at_ = kFirstSweep;
    static constexpr std::size_t kFirstSweep = 1024;
};

}  // namespace util
