#pragma once

#include "internal/base/types.hpp"

namespace util {

// Local midnight at the start of t's day in the server's time zone, and the
// midnight that ends that day.
base::SystemTime LocalDayStart(base::SystemTime t);
base::SystemTime LocalDayEnd(base::SystemTime t);

}  // namespace util
