#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace util {

// A random (version 4) UUID in its 36-character lower-case form. A failing
// random source throws std::runtime_error: an id must never be weak or empty,
// and the request's top-level handler turns the throw into a 500.
std::string NewUUID();

// A UUID-form id for correlation only (request ids, log trace ids): version 4
// layout from a per-thread generator seeded by the OS. Never for secrets; it
// cannot fail, so it is safe where nothing may throw.
std::string NewTraceId();

// A ULID: 48 bits of Unix time in milliseconds, then 80 random bits, as 26
// characters of Crockford's base32. Sorts by time to the millisecond. Throws
// like NewUUID.
std::string NewULID();

// The text of the ULID made of the given time and entropy.
std::string EncodeULID(std::uint64_t unix_ms, const std::array<unsigned char, 10>& entropy);

}  // namespace util
