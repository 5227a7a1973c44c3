#include "internal/util/attempt_ends.hpp"

#include <algorithm>

namespace util {

void AttemptEnds::Running(const std::string& peserta_id, Time end, Time now) {
    std::lock_guard lock(mu_);
    ends_[peserta_id] = end;
    if (ends_.size() < sweep_at_) {
        return;
    }
    // Participants who stopped asking long after their time ran out (gone
    // home, or served by another process) are forgotten, so a server that
    // runs exam after exam keeps only the attempts of the day.
    static constexpr auto kForgetAfter = std::chrono::hours(1);
    std::erase_if(ends_, [&](const auto& e) { return now - e.second > kForgetAfter; });
    sweep_at_ = std::max(kFirstSweep, 2 * ends_.size());
}

void AttemptEnds::Ended(const std::string& peserta_id) {
    std::lock_guard lock(mu_);
    ends_.erase(peserta_id);
}

bool AttemptEnds::Over(const std::string& peserta_id, Time now) const {
    std::lock_guard lock(mu_);
    auto it = ends_.find(peserta_id);
    return it != ends_.end() && now > it->second;
}

std::size_t AttemptEnds::Size() const {
    std::lock_guard lock(mu_);
    return ends_.size();
}

}  // namespace util
