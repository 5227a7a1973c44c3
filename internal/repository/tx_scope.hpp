#pragma once

#include <memory>

#include "domain/db.hpp"
#include "internal/util/hai/hai.hpp"

namespace repository {

// Holds an open transaction: it rolls back on every way out unless
// committed, and the way out is logged.
class TxScope {
public:
    TxScope(const base::Ctx& ctx, std::unique_ptr<domain::Tx> tx) : ctx_(ctx), tx_(std::move(tx)) {}
    TxScope(const TxScope&) = delete;
    TxScope& operator=(const TxScope&) = delete;
    ~TxScope() {
        tx_.reset();
        hai::Info(ctx_, "TRX RELEASED");
    }
    domain::Tx& operator*() { return *tx_; }
    domain::Status Commit() { return tx_->Commit(); }

private:
    const base::Ctx& ctx_;
    std::unique_ptr<domain::Tx> tx_;
};

}  // namespace repository
