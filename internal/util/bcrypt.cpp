#include "internal/util/bcrypt.hpp"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "internal/base/errors.hpp"
#include "internal/base/fiber.hpp"

namespace util::bcrypt {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashLength = 60;

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool AcceptedPrefix(std::string_view hash) {
    return hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$");
}

// crypt_data is about 32 KiB: too large for worker stacks, and one per call
// keeps crypt_r free of shared state. make_unique zeroes it, as crypt_r needs.
// A hash takes tens of milliseconds of CPU: in a fiber it runs on the pool.
const char* Crypt(const std::string& password,
                  const char* setting,
                  std::unique_ptr<crypt_data>& data) {
    data = std::make_unique<crypt_data>();
    const char* out =
        base::Blocking([&] { return crypt_r(password.c_str(), setting, data.get()); });
    // Failure is a text starting with '*', never a valid hash.
    if (out == nullptr || out[0] == '*') {
        return nullptr;
    }
    return out;
}

}  // namespace

base::Result<std::string> Hash(std::string_view password, int cost) {
    if (password.size() > kMaxPasswordBytes) {
        return base::ErrBcryptTooLong();
    }
    if (HasNul(password)) {
        return base::ErrBcryptNul();
    }
    // libxcrypt turns cost 0 into its default instead of refusing it.
    if (cost < 4 || cost > 31) {
        return base::ErrBcryptCost();
    }
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, sizeof salt) != 1) {
        return base::ErrBcryptRandom();
    }
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost),
                         reinterpret_cast<const char*>(salt), sizeof salt, setting,
                         sizeof setting) == nullptr) {
        return base::ErrBcryptSalt(std::strerror(errno));
    }
    std::unique_ptr<crypt_data> data;
    const char* out = Crypt(std::string(password), setting, data);
    if (out == nullptr) {
        return base::ErrBcryptHash();
    }
    return std::string(out);
}

bool Verify(std::string_view password, std::string_view hash) {
    if (hash.size() != kHashLength || !AcceptedPrefix(hash) || HasNul(password)) {
        return false;
    }
    std::unique_ptr<crypt_data> data;
    const char* out = Crypt(std::string(password), std::string(hash).c_str(), data);
    if (out == nullptr || std::strlen(out) != hash.size()) {
        return false;
    }
    return CRYPTO_memcmp(out, hash.data(), hash.size()) == 0;
}

const std::string& DummyHash(int cost) {
    static const std::string kNone;
    static std::mutex mu;
    static std::map<int, std::string> made;  // nodes never move: references stay valid
    {
        std::lock_guard<std::mutex> lock(mu);
        if (auto it = made.find(cost); it != made.end()) {
            return it->second;
        }
    }
    // Hashed without the lock: a fiber parked on the hash must not hold it
    // against another fiber of its network thread. Two first calls at once
    // each make one; the first kept stays.
    unsigned char secret[kSaltBytes];
    if (RAND_bytes(secret, sizeof secret) != 1) {
        return kNone;  // not kept: the next call tries again
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string password;
    for (unsigned char b : secret) {
        password += kHex[b >> 4];
        password += kHex[b & 0xf];
    }
    auto hash = Hash(password, cost);
    if (!hash) {
        return kNone;
    }
    std::lock_guard<std::mutex> lock(mu);
    return made.emplace(cost, std::move(*hash)).first->second;
}

}  // namespace util::bcrypt
