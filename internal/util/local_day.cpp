#include "internal/util/local_day.hpp"

#include <ctime>

namespace util {

namespace {

base::SystemTime Midnight(base::SystemTime t, int days_after) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_mday += days_after;
    // The zone decides whether summer time holds at that midnight.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace

base::SystemTime LocalDayStart(base::SystemTime t) { return Midnight(t, 0); }

base::SystemTime LocalDayEnd(base::SystemTime t) { return Midnight(t, 1); }

}  // namespace util
