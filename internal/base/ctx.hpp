#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace dto {
struct UserData;
struct PesertaData;
}  // namespace dto

namespace base {

// Defined by the database layer (internal/component/db_share.hpp).
struct DbShare;

// A request's place when it waits for a pooled connection while all are in
// use. One per request, shared by every copy of its Ctx.
struct DbTurn {
    // Set once the request has had a connection: its statements have begun
    // at the database, so it is carried to its end ahead of fresh requests
    // and never turned away for the queue's sake.
    bool admitted = false;
    // Ahead of fresh requests from its first wait on (a finish).
    bool urgent = false;
};

// What every service call receives: the request id (the log's TraceID), the
// authenticated identity and a deadline that the database layer enforces.
struct Ctx {
    using Clock = std::chrono::steady_clock;

    std::string request_id;  // empty outside a request
    std::shared_ptr<const dto::UserData> user;
    std::shared_ptr<const dto::PesertaData> peserta;
    Clock::time_point deadline = Clock::time_point::max();
    // Set by DbRepository::Shared: this call's statements that are under way
    // at once (see Together) share one pooled connection and round trip.
    std::shared_ptr<DbShare> db_share;
    // Null outside a request: such calls wait as fresh requests do.
    std::shared_ptr<DbTurn> turn;

    static Ctx Background() { return Ctx{}; }

    // The acting staff user's id and role; empty without one. Templates only
    // so that this header needs no more than dto::UserData declared: the
    // caller includes dto/auth.hpp.
    template <typename User = dto::UserData>
    std::string UserId() const {
        if (!user) {
            return {};
        }
        const User& u = *user;
        return u.id;
    }
    template <typename User = dto::UserData>
    std::string Role() const {
        if (!user) {
            return {};
        }
        const User& u = *user;
        return u.role;
    }

    bool HasDeadline() const { return deadline != Clock::time_point::max(); }
    bool Expired() const { return HasDeadline() && Clock::now() >= deadline; }
    // Milliseconds left, at least 1 while a deadline is set; 0 means none.
    long long RemainingMs() const {
        if (!HasDeadline()) {
            return 0;
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left < 1 ? 1 : left;
    }
    Ctx WithTimeout(std::chrono::milliseconds limit) const {
        Ctx c = *this;
        auto d = Clock::now() + limit;
        if (d < c.deadline) {
            c.deadline = d;
        }
        return c;
    }
    Ctx WithoutDeadline() const {
        Ctx c = *this;
        c.deadline = Clock::time_point::max();
        return c;
    }
};

}  // namespace base
