#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace util {

// Work that runs beside the reply on a thread of its own, counted so that its
// owner outlives it: the destructor waits for every task still running.
// Declare it as the owner's last member, so it goes first and the tasks still
// see the rest.
class BackgroundTasks {
public:
    BackgroundTasks() = default;
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;
    ~BackgroundTasks() {
        std::unique_lock lock(mu_);
        done_.wait(lock, [&] { return running_ == 0; });
    }

    template <typename F>
    void Run(F&& task) {
        {
            std::lock_guard lock(mu_);
            ++running_;
        }
        std::thread([this, task = std::forward<F>(task)]() mutable {
            task();
            std::lock_guard lock(mu_);
            if (--running_ == 0) {
                done_.notify_all();
            }
        }).detach();
    }

private:
    std::mutex mu_;
    std::condition_variable done_;
    int running_ = 0;
};

}  // namespace util
