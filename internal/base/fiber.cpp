/*
 * Gives callers one way to wait, whether or not they run in a fiber. The free functions look up
 * this thread's current fiber and hand the work to it, or block the thread or run the work in
 * place when there is none. Signal does the same for a flag guarded by its mutex: a fiber parks
 * and a thread sleeps on the condition variable.
 */
#include "internal/base/fiber.hpp"

#include <poll.h>

#include <cerrno>
#include <exception>

#include "internal/base/clock.hpp"

namespace base {

namespace {
// One mark per thread, so a fiber set on one network thread is not seen from another.
thread_local Fiber* current = nullptr;
}  // namespace

Fiber* CurrentFiber() { return current; }

void SetCurrentFiber(Fiber* f) { current = f; }

void WaitFd(int fd, bool write) {
    if (Fiber* f = current) {
        f->WaitFd(fd, write);
        return;
    }
    // poll returns -1 with EINTR when a signal handler interrupts it, so it is started again.
    pollfd p{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

void WaitFd(int fd, bool write, std::unique_ptr<FdWatch>& watch) {
    if (Fiber* f = current) {
        f->WaitFd(fd, write, watch);
        return;
    }
    watch.reset();
    WaitFd(fd, write);
}

const void* CurrentLoop() {
    Fiber* f = current;
    return f != nullptr ? f->Loop() : nullptr;
}

void Yield() {
    if (Fiber* f = current) {
        f->Yield();
    }
}

void Together(std::initializer_list<std::function<void()>> fs) {
    if (Fiber* f = current) {
        f->Together(fs.begin(), fs.size());
        return;
    }
    // A throwing step does not stop the ones after it; the first exception is kept and rethrown at
    // the end, as in a fiber.
    std::exception_ptr first;
    for (const auto& fn : fs) {
        try {
            fn();
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

void RunBlocking(const std::function<void()>& f) {
    if (Fiber* fb = current) {
        fb->Offload(f);
        return;
    }
    f();
}

bool Signal::Wait(SteadyTime deadline) { return Await(deadline, false); }

bool Signal::Wait(SteadyTime deadline, const Clock& clock) {
    if (deadline == SteadyTime::max()) {
        return Await(deadline, false);
    }
    {
        // Cleared before the alarm is set: a poke may come at once, and clearing it later would
        // lose it and leave Await without an end.
        std::lock_guard<std::mutex> lock(mu_);
        poked_ = false;
    }
    auto alarm = clock.OnReach(deadline, [this] { Poke(); });
    if (!alarm) {
        return Await(deadline, false);
    }
    // The alarm's poke stands in for the deadline, hence max here.
    const bool set = Await(SteadyTime::max(), true);
    alarm.reset();  // no wake comes after this
    return set;
}

bool Signal::Await(SteadyTime deadline, bool until_poked) {
    Fiber* f = current;
    std::unique_lock<std::mutex> lock(mu_);
    auto done = [&] { return set_ || (until_poked && poked_); };
    if (f == nullptr) {
        if (deadline == SteadyTime::max()) {
            cv_.wait(lock, done);
        } else {
            cv_.wait_until(lock, deadline, done);
        }
        return set_;
    }
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // Stored while the lock is held, so a Set that lands between unlock and Park finds the
        // waker. It serves one Park only, so each round takes a new one.
        wake_ = f->Waker();
        lock.unlock();
        f->Park(deadline);
        lock.lock();
        wake_ = nullptr;
    }
    // A poke alone yields false, but a Set that arrived with it still counts.
    return set_;
}

void Signal::Reset() {
    std::lock_guard<std::mutex> lock(mu_);
    set_ = false;
}

void Signal::Set() { Wake(true); }

void Signal::Poke() { Wake(false); }

void Signal::Wake(bool set) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (set) {
            set_ = true;
        } else {
            poked_ = true;
        }
        wake = std::move(wake_);
        wake_ = nullptr;
        cv_.notify_all();
    }
    // Called after the lock is released, so the woken side can take mu_ at once.
    if (wake) {
        wake();
    }
}

}  // namespace base
