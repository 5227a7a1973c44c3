#pragma once

#include <memory>

#include "domain/result.hpp"
#include "internal/util/ctx.hpp"

namespace domain {

// An open transaction. It rolls back when destroyed unless Commit succeeded.
// Repository operations ending in Tx run their statement on it.
class Tx {
public:
    virtual ~Tx() = default;
    virtual Status Commit() = 0;
};

class DbRepository {
public:
    virtual ~DbRepository() = default;
    // Read-write, default isolation, bound to the ctx's deadline.
    virtual Result<std::unique_ptr<Tx>> Begin(const util::Ctx& ctx) = 0;
};

}  // namespace domain
