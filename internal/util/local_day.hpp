#pragma once

// The exam day's clock texts, read and written in the server's local zone.

#include <string>
#include <string_view>
#include <utility>

#include "internal/base/result.hpp"
#include "internal/base/types.hpp"

namespace util {

// "2006-01-02" of t in local time.
std::string LocalDate(base::SystemTime t);
// The local midnight that starts t's day and the one that ends it.
std::pair<base::SystemTime, base::SystemTime> LocalDayBounds(base::SystemTime t);
// "2006-01-02 15:04:05" read as local time; anything else is an error.
base::Result<base::SystemTime> ParseLocalDateTime(std::string_view text);

}  // namespace util
