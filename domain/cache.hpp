#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "domain/error.hpp"

namespace domain {

// An in-memory byte store whose entries live for the instance's fixed life
// window, counted from their last Set. A miss is ErrEntryNotFound().
class CacheRepository {
public:
    virtual ~CacheRepository() = default;
    // The time to live is accepted for the callers' sake and ignored: the
    // instance's life window decides.
    virtual Status Set(std::string_view key, std::string_view value, std::chrono::seconds ttl) = 0;
    virtual Result<std::string> Get(std::string_view key) = 0;
    virtual Status Delete(std::string_view key) = 0;
    // Drops every entry whose key starts with prefix; how many were dropped.
    virtual std::size_t DeletePrefix(std::string_view prefix) = 0;

    // A decoded form of an entry, made once and kept beside its bytes until
    // the key is set or dropped again, so a hot entry is not decoded on every
    // read. kind tells decoded forms apart; a miss is ErrEntryNotFound(), a
    // failed decode is its error and keeps nothing.
    using Decoder = Result<std::shared_ptr<const void>> (*)(std::string_view bytes);
    virtual Result<std::shared_ptr<const void>> GetDecoded(std::string_view key,
                                                           const void* kind,
                                                           Decoder decode) = 0;
};

// The general cache's keys of signed-in identities, followed by the token's
// digest.
inline constexpr std::string_view kUserIdentityPrefix = "x-user:";
inline constexpr std::string_view kPesertaIdentityPrefix = "x-peserta:";

namespace detail {
template <typename T>
inline constexpr char kDecodedKind = 0;
}  // namespace detail

// GetDecoded with its type: decode turns the bytes into a T.
template <typename T, Result<T> (*Decode)(std::string_view)>
Result<std::shared_ptr<const T>> GetAs(CacheRepository& cache, std::string_view key) {
    auto r = cache.GetDecoded(
        key, &detail::kDecodedKind<T>,
        [](std::string_view bytes) -> Result<std::shared_ptr<const void>> {
            auto v = Decode(bytes);
            if (!v) {
                return v.error();
            }
            return std::shared_ptr<const void>(std::make_shared<const T>(std::move(*v)));
        });
    if (!r) {
        return r.error();
    }
    return std::static_pointer_cast<const T>(*r);
}

}  // namespace domain
