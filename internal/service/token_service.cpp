#include "internal/service/token_service.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <map>

#include "container/container.hpp"
#include "domain/setting.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/random.hpp"
#include "internal/util/timefmt.hpp"

namespace service {

namespace {
using domain::Result;
using domain::Status;

// A hundred years either way: far beyond any sensible lifetime, and small
// enough that adding it to the clock cannot overflow.
constexpr std::int64_t kMaxLifetime = 100LL * 366 * 24 * 3600;

// The lifetime in seconds: a decimal integer with an optional sign; anything
// else counts as 0.
std::int64_t Lifetime(const std::string& text) {
    std::string_view s = text;
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
        return 0;
    }
    return std::clamp(v, -kMaxLifetime, kMaxLifetime);
}

// "05 Mar 24 07:30 +0700" in the server's time zone; "" for a missing time.
std::string LocalRFC822Z(const base::NullTime& t) { return t ? util::FormatRFC822Z(*t) : ""; }

class tokenService final : public domain::TokenService {
public:
    tokenService(container::Repository* r, container::Helper* h) : r_(r), h_(h) {}

    Status Generate(const base::Ctx& ctx) override {
        std::int64_t lifetime = Lifetime(h_->SettingSingletonHelper->Get(ctx, "TOKEN_EXPIRED"));
        auto code = util::GenerateRandomString(4);
        // A failed random source must not leave a token with an empty code.
        if (!code || code->size() != 4) {
            hai::Error(ctx, "[ID:201200-1-447023]", "token code could not be drawn");
            return domain::ErrTokenCreate();
        }
        std::string text = std::move(*code);
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        auto now = std::chrono::system_clock::now();
        domain::Token t;
        t.Id = util::NewUUID();
        t.Token = std::move(text);
        t.Status = 1;
        t.ExpiredAt = now + std::chrono::seconds(lifetime);
        t.CreatedAt = now;
        t.UpdatedAt = now;
        if (auto st = r_->TokenRepository->Save(ctx, t); !st) {
            return hai::LogFail(ctx, "[ID:201200-1-447023]", st);
        }
        return domain::Ok();
    }

    Result<std::vector<dto::TokenData>> Index(const base::Ctx& ctx) override {
        auto list = r_->TokenRepository->GetLast10(ctx);
        if (!list) {
            return hai::LogFail(ctx, "[ID:201223-1-527023]", list);
        }
        auto now = std::chrono::system_clock::now();
        if (auto st = r_->TokenRepository->InvalidateToken(ctx, now); !st) {
            return hai::LogFail(ctx, "[ID:201200-1-347023]", st);
        }
        std::vector<std::string> texts;
        for (const auto& t : *list) {
            if (std::find(texts.begin(), texts.end(), t.Token) == texts.end()) {
                texts.push_back(t.Token);
            }
        }
        std::map<std::string, std::int64_t> uses;
        if (!texts.empty()) {
            auto counted = r_->TokenRepository->GetTotalUse(ctx, texts);
            if (!counted) {
                return hai::LogFail(ctx, "[ID:201200-1-008023]", counted);
            }
            for (const auto& u : *counted) {
                uses[u.Token] = u.Total.value_or(0);
            }
        }
        std::vector<dto::TokenData> out;
        out.reserve(list->size());
        for (std::size_t i = 0; i < list->size(); ++i) {
            const auto& t = (*list)[i];
            // The list is newest first, and only the newest admits, while it
            // lives: the status shows what enrolment would do now.
            bool in_force = i == 0 && t.ExpiredAt && now <= *t.ExpiredAt;
            auto it = uses.find(t.Token);
            out.push_back({t.Id, t.Token, in_force ? 1 : 0, it == uses.end() ? 0 : it->second,
                           LocalRFC822Z(t.ExpiredAt), LocalRFC822Z(t.CreatedAt)});
        }
        return out;
    }

private:
    container::Repository* r_;
    container::Helper* h_;
};

}  // namespace

std::unique_ptr<domain::TokenService> NewToken(container::Repository* r, container::Helper* h) {
    return std::make_unique<tokenService>(r, h);
}

}  // namespace service
