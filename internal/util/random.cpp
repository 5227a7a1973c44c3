/*
 * Turns random bytes into unbiased numbers, strings and combinations. The draws here go through
 * RandomBytes, which picks OpenSSL's generator or a replacement set for tests and turns a failing
 * source into an error. RandomBelow and GenerateRandomString redraw values that would upset the
 * balance, and the combination functions build on RandomBelow. An error is passed up at once, so a
 * half-built string or set is dropped.
 */
#include "internal/util/random.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <climits>
#include <set>

#include "internal/base/errors.hpp"
#include "internal/util/cipher.hpp"

namespace util {

namespace {

constexpr std::string_view kAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-";
static_assert(kAlphabet.size() == 63);

// Null stands for the system source. RandomBytes loads the pointer once per call, so its null
// check and its call see the same value even if another thread swaps it.
std::atomic<RandomSource> g_source{nullptr};

bool SystemSource(unsigned char* buf, std::size_t n) {
    while (n > 0) {
        int chunk = n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
        // RAND_bytes takes an int length, hence the chunks. Only 1 means success; a failure may be
        // 0 or -1, so a plain truth test would let -1 pass.
        if (RAND_bytes(buf, chunk) != 1) {
            return false;
        }
        buf += chunk;
        n -= static_cast<std::size_t>(chunk);
    }
    return true;
}

}  // namespace

void SetRandomSourceForTest(RandomSource source) { g_source.store(source); }

base::Status RandomBytes(unsigned char* buf, std::size_t n) {
    RandomSource source = g_source.load();
    bool ok = source != nullptr ? source(buf, n) : SystemSource(buf, n);
    if (!ok) {
        unsigned long code = ERR_get_error();
        std::string reason = code != 0 ? ERR_error_string(code, nullptr) : "no entropy";
        return base::ErrRandomSource(reason);
    }
    return base::Ok();
}

void WarmCrypto() {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    std::array<unsigned char, 16> b{};
    (void)RandomBytes(b.data(), b.size());
    (void)GetHash("");
    (void)EncryptAES("", std::string(32, 'k'));
}

base::Result<std::uint32_t> RandomBelow(std::uint32_t bound) {
    if (bound == 0) {
        return base::ErrRandomBelowZero();
    }
    // The largest multiple of bound that fits; draws at or above it are
    // thrown away so every residue is equally likely.
    const std::uint64_t range = std::uint64_t{1} << 32;
    // For bound 10 the range 4294967296 leaves 6 over, so limit is 4294967290 and the top six
    // values are redrawn. A power of two leaves nothing over and limit is 2^32 itself, which needs
    // the 64-bit type.
    const std::uint64_t limit = range - range % bound;
    for (;;) {
        std::array<unsigned char, 4> b{};
        auto st = RandomBytes(b.data(), b.size());
        if (!st) {
            return st.error();
        }
        std::uint64_t v = (std::uint64_t{b[0]} << 24) | (std::uint64_t{b[1]} << 16) |
                          (std::uint64_t{b[2]} << 8) | std::uint64_t{b[3]};
        if (v < limit) {
            return static_cast<std::uint32_t>(v % bound);
        }
    }
}

base::Result<std::string> GenerateRandomString(std::size_t n) {
    std::string out;
    out.reserve(n);
    std::array<unsigned char, 64> buf{};
    while (out.size() < n) {
        auto st = RandomBytes(buf.data(), buf.size());
        if (!st) {
            return st.error();
        }
        for (unsigned char b : buf) {
            // Six bits give 0..63; 63 has no symbol and is drawn again, which
            // keeps the 63 symbols equally likely.
            unsigned v = b & 0x3F;
            // A block can yield more symbols than are still wanted; the size check drops the
            // surplus.
            if (v < kAlphabet.size() && out.size() < n) {
                out.push_back(kAlphabet[v]);
            }
        }
    }
    return out;
}

base::Result<std::vector<int>> GenerateSecureRandomCombination(int n, int k) {
    if (n < 0 || k < 0 || k > n) {
        return base::ErrCombination(k, n);
    }
    std::set<int> picked;
    // The set drops repeats and keeps the numbers ascending. Since k <= n, enough distinct numbers
    // exist to fill it, and with n = 0 the loop does not run, so RandomBelow gets no zero bound.
    while (static_cast<int>(picked.size()) < k) {
        auto r = RandomBelow(static_cast<std::uint32_t>(n));
        if (!r) {
            return r.error();
        }
        picked.insert(static_cast<int>(*r) + 1);
    }
    return std::vector<int>(picked.begin(), picked.end());
}

base::Result<std::string> GenerateStrSecureRandomCombination() {
    auto c = GenerateSecureRandomCombination(16, 4);
    if (!c) {
        return c.error();
    }
    const auto& v = *c;
    return fmt::format("{};{};{};{}", v[0], v[1], v[2], v[3]);
}

}  // namespace util
