/*
 * Keeps the settings of the repository in the general cache, so that Get reads the cache alone.
 * Load fills it with the whole list and Reload refreshes one code; a change in the repository
 * shows in Get after one of them has run.
 */
#include "internal/helper/setting_singleton_helper.hpp"

#include "container/container.hpp"
#include "domain/cache.hpp"
#include "domain/setting.hpp"
#include "internal/util/hai/hai.hpp"

namespace helper {

namespace {

// The general cache ignores the lifetime; its own window decides.
constexpr std::chrono::seconds kSettingTtl{0};

std::string Key(const std::string& code) { return domain::kSettingCachePrefix + code; }

class settingSingletonHelper final : public domain::SettingSingletonHelper {
public:
    explicit settingSingletonHelper(container::Repository* r) : r_(r) {}

    // Stops at the first failed Set; settings stored before it stay in the cache.
    domain::Status Load(const base::Ctx& ctx) override {
        auto rows = r_->SettingRepository->Find(ctx);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:1712499768]", rows);
        }
        for (const auto& s : *rows) {
            auto st = r_->CacheGeneralRepository->Set(Key(s.code), s.value, kSettingTtl);
            if (!st) {
                return st.error();
            }
        }
        return domain::Ok();
    }

    domain::Status Reload(const base::Ctx& ctx, const std::string& code) override {
        auto row = r_->SettingRepository->FindByCode(ctx, code);
        if (!row) {
            return hai::LogFail(ctx, "[ID:1712499768]", row);
        }
        return r_->CacheGeneralRepository->Set(Key(row->code), row->value, kSettingTtl);
    }

    // A missing key and a failed read both give an empty string, so a caller cannot tell them from
    // a setting whose value is empty.
    std::string Get(const base::Ctx&, const std::string& key) override {
        auto v = r_->CacheGeneralRepository->Get(Key(key));
        return v ? std::move(*v) : std::string();
    }

private:
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::SettingSingletonHelper> NewSettingSingleton(container::Repository* r) {
    return std::make_unique<settingSingletonHelper>(r);
}

}  // namespace helper
