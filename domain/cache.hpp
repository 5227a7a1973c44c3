#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace domain {

// An in-memory byte store whose entries live for the instance's fixed life
// window, counted from their last Set. A miss is ErrEntryNotFound().
class CacheRepository {
public:
    virtual ~CacheRepository() = default;
    // The time to live is accepted for the callers' sake and ignored: the
    // instance's life window decides.
    virtual Status Set(std::string_view key, std::string_view value,
                       std::chrono::seconds ttl) = 0;
    virtual Result<std::string> Get(std::string_view key) = 0;
    virtual Status Delete(std::string_view key) = 0;
};

}  // namespace domain
