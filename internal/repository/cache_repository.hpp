#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "domain/cache.hpp"

namespace repository {

// Seconds on a clock that tests can move; the process uses the steady clock.
class CacheClock {
public:
    virtual ~CacheClock() = default;
    virtual std::int64_t NowSeconds() const = 0;
};

class ManualCacheClock final : public CacheClock {
public:
    std::int64_t NowSeconds() const override { return now_.load(); }
    void Advance(std::int64_t s) { now_ += s; }

private:
    std::atomic<std::int64_t> now_{1'000'000};
};

class BigCache : public domain::CacheRepository {
public:
    // Removes the entries older than the life window; the owned cleaner calls
    // it once per second.
    virtual void CleanNow() = 0;
    virtual std::size_t Size() const = 0;
};

// A cache with the given life window and its own cleaning thread. With a clock
// given (tests), no thread is started: the test calls CleanNow.
std::unique_ptr<BigCache> NewBigCache(std::chrono::seconds life_window,
                                      std::shared_ptr<CacheClock> clock = nullptr);

}  // namespace repository
