#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

namespace util {

// A process-wide set of keys such as "kind:participant": a second request of
// the same kind for the same participant is refused at once instead of
// waiting behind the first.
class BusyMarks {
public:
    // Holds its key until it goes; an empty hold holds nothing.
    class [[nodiscard]] Hold {
    public:
        Hold(BusyMarks* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() {
            if (owner_ != nullptr) {
                std::lock_guard lock(owner_->mu_);
                owner_->keys_.erase(key_);
            }
        }
        explicit operator bool() const { return owner_ != nullptr; }

    private:
        BusyMarks* owner_;
        std::string key_;
    };

    // An empty hold when the key is already taken.
    Hold Take(std::string key) {
        std::lock_guard lock(mu_);
        if (!keys_.insert(key).second) {
            return Hold(nullptr, {});
        }
        return Hold(this, std::move(key));
    }

private:
    std::mutex mu_;
    std::unordered_set<std::string> keys_;
};

}  // namespace util
