#pragma once

#include <chrono>

namespace config {

// How long a failed start waits before the process exits: 5 s, so the last
// line stays readable on a console that closes with the process. Tests
// shorten it with TEST_EXIT_WAIT_MS in the environment; nothing else reads it.
std::chrono::milliseconds ExitWait();

}  // namespace config
