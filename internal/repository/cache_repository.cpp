/*
 * Keeps key-value entries in memory, spread over many separately locked maps so that threads
 * working on different keys seldom wait for each other. Set stores bytes, and GetDecoded can keep
 * one decoded object beside them until the next Set throws it away. Reads do not look at age: an
 * entry is served until it is deleted or CleanNow removes it. CleanNow is run about once a second
 * by a background thread, which exists only when no clock was passed in.
 */
#include "internal/repository/cache_repository.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace repository {

namespace {

class SteadyClock final : public CacheClock {
public:
    // A monotonic clock, so a change of the system time neither ages entries nor keeps them
    // longer.
    std::int64_t NowSeconds() const override {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

constexpr std::size_t kShards = 1024;

struct Entry {
    std::string value;
    std::int64_t set_at = 0;
    std::uint64_t version = 0;  // changes with every Set
    // Compared by address, as a tag for what decoded holds; the two are set and cleared together.
    const void* kind = nullptr;
    std::shared_ptr<const void> decoded;
};

struct Shard {
    std::mutex mu;
    std::unordered_map<std::string, Entry> map;
};

class bigCacheRepository final : public BigCache {
public:
    bigCacheRepository(std::chrono::seconds window, std::shared_ptr<CacheClock> clock, bool run)
        : window_(window.count()), clock_(std::move(clock)) {
        if (run) {
            // Started in the body, not the initializer list, since the loop uses stop_mu_,
            // stop_cv_ and stop_, which are declared after cleaner_ and would not exist yet.
            cleaner_ = std::thread([this] { CleanLoop(); });
        }
    }

    ~bigCacheRepository() override {
        {
            // Setting stop_ under the mutex closes the gap between the loop's test and its wait,
            // where the notify could be lost. The join then keeps the members alive until the loop
            // has ended.
            std::lock_guard<std::mutex> lock(stop_mu_);
            stop_ = true;
        }
        stop_cv_.notify_all();
        if (cleaner_.joinable()) {
            cleaner_.join();
        }
    }

    // The ttl is not used; age is judged by window_ for all keys alike.
    domain::Status Set(std::string_view key,
                       std::string_view value,
                       std::chrono::seconds /*ttl*/) override {
        auto& s = ShardOf(key);
        std::lock_guard<std::mutex> lock(s.mu);
        auto& e = s.map[std::string(key)];
        e.value.assign(value);
        e.set_at = clock_->NowSeconds();
        e.version = ++versions_;
        e.kind = nullptr;
        e.decoded.reset();
        return domain::Ok();
    }

    domain::Result<std::shared_ptr<const void>> GetDecoded(std::string_view key,
                                                           const void* kind,
                                                           Decoder decode) override {
        auto& s = ShardOf(key);
        std::string bytes;
        std::uint64_t version = 0;
        {
            std::lock_guard<std::mutex> lock(s.mu);
            auto it = s.map.find(std::string(key));
            if (it == s.map.end()) {
                return domain::ErrEntryNotFound();
            }
            // An entry holds one decoded object at a time: a call with another kind decodes again
            // and replaces it.
            if (it->second.kind == kind && it->second.decoded) {
                return it->second.decoded;
            }
            bytes = it->second.value;
            version = it->second.version;
        }
        // Decoded outside the lock; kept only if no Set came in between.
        auto decoded = decode(bytes);
        if (!decoded) {
            return decoded;
        }
        std::lock_guard<std::mutex> lock(s.mu);
        auto it = s.map.find(std::string(key));
        if (it != s.map.end() && it->second.version == version) {
            it->second.kind = kind;
            it->second.decoded = *decoded;
        }
        return decoded;
    }

    domain::Result<std::string> Get(std::string_view key) override {
        auto& s = ShardOf(key);
        std::lock_guard<std::mutex> lock(s.mu);
        auto it = s.map.find(std::string(key));
        if (it == s.map.end()) {
            return domain::ErrEntryNotFound();
        }
        return it->second.value;
    }

    domain::Status Delete(std::string_view key) override {
        auto& s = ShardOf(key);
        std::lock_guard<std::mutex> lock(s.mu);
        if (s.map.erase(std::string(key)) == 0) {
            return domain::ErrEntryNotFound();
        }
        return domain::Ok();
    }

    std::size_t DeletePrefix(std::string_view prefix) override {
        std::size_t dropped = 0;
        // Hashing scatters keys with a common prefix, so every shard is visited. A key set in a
        // shard already passed survives the call; an empty prefix matches every key.
        for (auto& s : shards_) {
            std::lock_guard<std::mutex> lock(s.mu);
            dropped += std::erase_if(s.map, [&](const auto& kv) {
                return std::string_view(kv.first).starts_with(prefix);
            });
        }
        return dropped;
    }

    void CleanNow() override {
        auto now = clock_->NowSeconds();
        for (auto& s : shards_) {
            std::lock_guard<std::mutex> lock(s.mu);
            for (auto it = s.map.begin(); it != s.map.end();) {
                // With a window of 60, an entry set at 100 stays at 160 and goes at 161.
                if (now - it->second.set_at > window_) {
                    it = s.map.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    std::size_t Size() const override {
        std::size_t n = 0;
        for (auto& s : shards_) {
            std::lock_guard<std::mutex> lock(s.mu);
            n += s.map.size();
        }
        return n;
    }

private:
    Shard& ShardOf(std::string_view key) {
        return shards_[std::hash<std::string_view>{}(key) % kShards];
    }

    void CleanLoop() {
        std::unique_lock<std::mutex> lock(stop_mu_);
        while (!stop_) {
            if (stop_cv_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
                break;
            }
            // Unlocked during the sweep so that the destructor can set stop_ meanwhile, and locked
            // again before the loop tests it.
            lock.unlock();
            CleanNow();
            lock.lock();
        }
    }

    std::int64_t window_;
    std::shared_ptr<CacheClock> clock_;
    // One counter for the whole cache, so a key deleted and set again does not get its former
    // version back, and a late GetDecoded cannot attach an old object to it.
    std::atomic<std::uint64_t> versions_{0};
    mutable std::array<Shard, kShards> shards_;
    std::thread cleaner_;
    std::mutex stop_mu_;
    std::condition_variable stop_cv_;
    bool stop_ = false;
};

}  // namespace

std::unique_ptr<BigCache> NewBigCache(std::chrono::seconds life_window,
                                      std::shared_ptr<CacheClock> clock) {
    // Taken before clock is filled in below. A caller that passes its own clock gets no thread and
    // must call CleanNow itself to drop old entries.
    bool run = clock == nullptr;
    if (!clock) {
        clock = std::make_shared<SteadyClock>();
    }
    return std::make_unique<bigCacheRepository>(life_window, std::move(clock), run);
}

}  // namespace repository
