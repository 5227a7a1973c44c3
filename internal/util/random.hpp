#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "internal/base/error.hpp"
#include "internal/base/result.hpp"

namespace util {

// Fills buf from the system's cryptographic source. A failing source is an
// error: callers must never go on with an empty or partial secret.
base::Status RandomBytes(unsigned char* buf, std::size_t n);

// Sets the crypto library up (its configuration, its providers, the seeding
// of its random generator, the algorithms every sign-in uses) before the
// first request, which would otherwise pay for it, milliseconds of CPU, on
// a network thread.
void WarmCrypto();

// A uniform draw from 0 to bound - 1 (bound > 0), by rejection, so no value is
// favoured the way a modulo would favour the low ones.
base::Result<std::uint32_t> RandomBelow(std::uint32_t bound);

// n characters from "0-9A-Za-z-" (63 symbols), each an unbiased draw.
base::Result<std::string> GenerateRandomString(std::size_t n);

// k distinct numbers from 1 to n, ascending. k > n or a negative argument is a
// caller's fault; it fails instead of drawing for ever.
base::Result<std::vector<int>> GenerateSecureRandomCombination(int n, int k);

// Four distinct numbers from 1 to 16, ascending, joined by ";" ("2;5;11;16").
base::Result<std::string> GenerateStrSecureRandomCombination();

// A copy of list in uniformly random order. Not for secrets: the order of a
// paper only has to differ between calls, so an ordinary generator is seeded
// per call.
template <typename T>
std::vector<T> Shuffle(const std::vector<T>& list) {
    std::vector<T> out(list);
    std::random_device rd;
    std::seed_seq seed{
        rd(), rd(), rd(),
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::mt19937_64 gen(seed);
    std::shuffle(out.begin(), out.end(), gen);
    return out;
}

// Tests replace the source to see how callers handle its failure; nullptr
// restores the system source.
using RandomSource = bool (*)(unsigned char* buf, std::size_t n);
void SetRandomSourceForTest(RandomSource source);

}  // namespace util
