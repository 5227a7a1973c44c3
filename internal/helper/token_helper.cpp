#include "internal/helper/token_helper.hpp"

#include <chrono>

#include "container/container.hpp"

namespace helper {

namespace {

class tokenHelper final : public domain::TokenHelper {
public:
    explicit tokenHelper(container::Repository* r) : r_(r) {}

    // Only the token generated last counts: one generated after the lifetime
    // was shortened must replace the earlier one at once, even though it
    // expires first.
    domain::Result<domain::Token> GetToken(const base::Ctx& ctx) override {
        auto t = r_->TokenRepository->GetToken(ctx);
        if (!t) {
            return t.error();
        }
        if (!t->ExpiredAt || std::chrono::system_clock::now() > *t->ExpiredAt) {
            return domain::ErrNoValidToken();
        }
        return std::move(*t);
    }

private:
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::TokenHelper> NewToken(container::Repository* r) {
    return std::make_unique<tokenHelper>(r);
}

}  // namespace helper
