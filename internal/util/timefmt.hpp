#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "internal/base/result.hpp"
#include "internal/base/types.hpp"

namespace util {

using base::SystemTime;

// RFC 3339 in local time with up to nine fractional digits (trailing zeros
// dropped) and the zone offset, "Z" for UTC.
std::string FormatRFC3339Local(SystemTime t);
// RFC 3339 in UTC, the form times are written to the database in.
std::string FormatRFC3339UTC(SystemTime t);
// "2006/01/02 15:04:05" in local time: the plain log's prefix.
std::string FormatPlainLogTime(SystemTime t);
// "15:04:05" in local time.
std::string FormatClock(SystemTime t);
// "2006-01-02 15:04:05" in local time.
std::string FormatDateTime(SystemTime t);
// "02 Jan 06 15:04 -0700" in local time.
std::string FormatRFC822Z(SystemTime t);

// The local calendar time of a second (localtime_r), kept per thread for the
// second last asked.
std::tm LocalCalendar(std::time_t secs);

// RFC 3339 with any fraction length and zone offset.
base::Result<SystemTime> ParseRFC3339(std::string_view s);

}  // namespace util
