/*
 * Makes ids by filling a byte array with random bits and spelling it as text. NewUUID and NewULID
 * take their bytes through MustRandom, which turns a failed read into a throw, while NewTraceId
 * uses a generator kept per thread; both UUID makers share FormatUUIDv4.
 */
#include "internal/util/ids.hpp"

#include <chrono>
#include <random>
#include <stdexcept>

#include "internal/util/random.hpp"

namespace util {

namespace {

void MustRandom(unsigned char* buf, std::size_t n) {
    auto st = RandomBytes(buf, n);
    if (!st) {
        throw std::runtime_error(st.error().What());
    }
}

std::string FormatUUIDv4(std::array<unsigned char, 16> b) {
    // Version and variant overwrite six of the 128 bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in
    // byte 8 becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0x0F]);
    }
    return out;
}

}  // namespace

std::string NewUUID() {
    std::array<unsigned char, 16> b{};
    MustRandom(b.data(), b.size());
    return FormatUUIDv4(b);
}

std::string NewTraceId() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::array<unsigned char, 16> b{};
    for (std::size_t i = 0; i < b.size(); i += 8) {
        auto v = rng();
        for (std::size_t k = 0; k < 8; ++k) {
            b[i + k] = static_cast<unsigned char>(v >> (k * 8));
        }
    }
    return FormatUUIDv4(b);
}

std::string EncodeULID(std::uint64_t unix_ms, const std::array<unsigned char, 10>& entropy) {
    static const char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    // The mask keeps 48 bits of time, which then fill the top of the 128-bit value; entropy[0]
    // lands right below them.
    unsigned __int128 v = static_cast<unsigned __int128>(unix_ms & 0xFFFFFFFFFFFFULL) << 80;
    for (std::size_t i = 0; i < entropy.size(); ++i) {
        v |= static_cast<unsigned __int128>(entropy[i]) << (8 * (entropy.size() - 1 - i));
    }
    std::string out(26, '0');
    // Digits are filled from the right, five bits each. 26 digits could hold 130 bits, so the
    // first one gets only three and is at most '7'. Time 1 with zero entropy gives "0000000001"
    // and sixteen more zeros.
    for (int i = 25; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kCrockford[static_cast<unsigned>(v & 0x1F)];
        v >>= 5;
    }
    return out;
}

std::string NewULID() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    std::array<unsigned char, 10> entropy{};
    MustRandom(entropy.data(), entropy.size());
    return EncodeULID(static_cast<std::uint64_t>(ms), entropy);
}

}  // namespace util
