#pragma once

// Waiting without holding a network thread. A request whose work is database
// statements and memory runs in a fiber on its network thread; whatever it
// waits on (a database socket, a free pooled connection, a bank that another
// request is loading) goes through these, which hand the thread to other
// requests while the fiber waits. Outside a fiber (worker pool, background
// threads, tests) they block the calling thread as plain waits do.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace base {

using SteadyTime = std::chrono::steady_clock::time_point;

class Clock;

// A descriptor that stays registered with one network thread's event loop
// between waits, so a pooled database socket that keeps being used on the
// same thread is registered once instead of at every statement. Owned by
// whoever owns the descriptor, and dropped before the descriptor is closed;
// it may be dropped on any thread.
class FdWatch {
public:
    virtual ~FdWatch() = default;
    // The event loop it is registered with.
    virtual const void* Loop() const = 0;
};

class Fiber {
public:
    virtual ~Fiber() = default;
    // Returns once fd is readable (write: writable) or in error.
    virtual void WaitFd(int fd, bool write) = 0;
    // The same through watch, which is (re)made for this fiber's loop when
    // it is empty or registered elsewhere.
    virtual void WaitFd(int fd, bool write, std::unique_ptr<FdWatch>& watch) = 0;
    // The identity of the event loop this fiber runs on.
    virtual const void* Loop() const = 0;
    // A callable that wakes Park from any thread; valid for one Park.
    virtual std::function<void()> Waker() = 0;
    // Suspends until the last Waker is called or until the deadline.
    virtual void Park(SteadyTime deadline) = 0;
    // Lets the other fibers of this loop that are ready run first.
    virtual void Yield() = 0;
    // Runs each of fs in a fiber of its own on this loop (the first in this
    // one) and returns when all are done; the first exception is rethrown.
    virtual void Together(const std::function<void()>* fs, std::size_t n) = 0;
    // Runs f on the worker pool while this fiber waits; f's exception is
    // rethrown here.
    virtual void Offload(const std::function<void()>& f) = 0;
};

// The fiber running on this thread, or null.
Fiber* CurrentFiber();

// The network layer marks the fiber running on its thread while it runs,
// and clears the mark when the fiber gives way.
void SetCurrentFiber(Fiber* f);

// Blocks (or suspends the running fiber) until fd is ready.
void WaitFd(int fd, bool write);

// As WaitFd, keeping fd registered with the running fiber's loop in watch.
// Outside a fiber the watch is dropped, so a loop the descriptor was
// registered with is not woken by traffic it has no part in.
void WaitFd(int fd, bool write, std::unique_ptr<FdWatch>& watch);

// The running fiber's loop, or null outside a fiber.
const void* CurrentLoop();

// Gives way to the loop's other ready fibers; nothing outside a fiber.
void Yield();

// Runs independent steps of one call at once: in a fiber, each in a fiber of
// its own on the same loop, so their waits overlap (statements of a ctx from
// DbRepository::Shared then go to the database together); outside one, in
// turn. Returns when all are done; the first exception is rethrown.
void Together(std::initializer_list<std::function<void()>> fs);

// Runs f where it may block: in a fiber, on the worker pool while the fiber
// waits (its network thread serves other requests meanwhile); elsewhere, on
// the calling thread. f's exception is rethrown to the caller.
void RunBlocking(const std::function<void()>& f);

// The same, carrying f's result back. Whatever blocks its thread or spends
// long on the CPU (password hashing, files, archives, workbooks, images,
// outward calls, name resolution) goes through this where it is called, so
// no route has to know which of its steps block.
template <typename F>
std::invoke_result_t<F&> Blocking(F&& f) {
    using R = std::invoke_result_t<F&>;
    if (CurrentFiber() == nullptr) {
        return f();
    }
    if constexpr (std::is_void_v<R>) {
        RunBlocking([&f] { f(); });
    } else {
        std::optional<R> out;
        RunBlocking([&f, &out] { out.emplace(f()); });
        return std::move(*out);
    }
}

// A one-shot signal, waited on by one fiber or thread and set from anywhere.
class Signal {
public:
    // True once Set was called; false when the deadline passed first.
    bool Wait(SteadyTime deadline = SteadyTime::max());
    // The same with the deadline read on clock, which must outlive the wait.
    bool Wait(SteadyTime deadline, const Clock& clock);
    void Set();
    // Unset again, for a waiter that waits once more.
    void Reset();

private:
    // Returns once set, or poked where until_poked, or at the deadline.
    bool Await(SteadyTime deadline, bool until_poked);
    // Ends a wait on a clock's deadline without setting.
    void Poke();
    void Wake(bool set);

    std::mutex mu_;
    std::condition_variable cv_;
    std::function<void()> wake_;
    bool set_ = false;
    bool poked_ = false;
};

}  // namespace base
