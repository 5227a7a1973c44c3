#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/base/error.hpp"
#include "internal/base/result.hpp"

namespace util::bcrypt {

// The cost staff account passwords are hashed with.
inline constexpr int kAccountCost = 12;

// bcrypt reads at most this many bytes; longer passwords are refused rather
// than silently cut, so two passwords sharing a prefix never share a hash.
inline constexpr std::size_t kMaxPasswordBytes = 72;

// A "$2b$" hash with a fresh random salt. Fails for a password longer than
// kMaxPasswordBytes, one holding a NUL byte (it cannot reach the C interface
// whole), a cost outside 4..31, or a failing random source.
base::Result<std::string> Hash(std::string_view password, int cost);

// True when `hash` is a "$2a$", "$2b$" or "$2y$" hash of `password`; any other
// or malformed hash is false.
bool Verify(std::string_view password, std::string_view hash);

// A hash at `cost` of a random secret that is never kept, made at the first
// call for that cost and returned ever after. Verifying against it takes as
// long as against a real hash of that cost and never succeeds: a sign-in for
// an unknown account spends it so its reply comes as late as a wrong
// password's. Empty (so verifying fails at once) when it cannot be made: a
// cost outside 4..31 or a failing random source; a later call tries again.
const std::string& DummyHash(int cost);

}  // namespace util::bcrypt
