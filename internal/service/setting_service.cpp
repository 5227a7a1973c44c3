/*
 * Reads and changes application settings and translates between their stored form and the form
 * clients see. Update turns an image into a stored path and swaps the asset base URL in HTML for a
 * placeholder, and Public does the reverse when Show and PackagedSetting answer. The ending of a
 * setting's code decides which treatment it gets. Show reads the repository, while PackagedSetting
 * and ValidateSecret read through SettingSingletonHelper, which is why Update reloads that helper
 * after each write.
 */
#include "internal/service/setting_service.hpp"

#include <openssl/crypto.h>

#include <string_view>

#include "container/container.hpp"
#include "domain/cache.hpp"
#include "domain/matrix.hpp"
#include "domain/setting.hpp"
#include "domain/storage.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/strings.hpp"

namespace service {

namespace {

// PackagedSetting answers kFinishDefault for this code when its value is empty; the default is not
// written back.
constexpr std::string_view kFinishCode = "EXAM_TEXT_FINISH_PARSEDXX88";
constexpr std::string_view kFinishDefault =
    "<p>Ujian ini hanyalah salah satu dari banyak langkah yang akan kalian lalui. Dan "
    "<strong>hari ini</strong>, kalian membuktikan bahwa kalian mampu. Banggalah pada diri "
    "kalian sendiri!</p>";
// Stands in stored HTML for the asset base URL, so the stored text does not depend on the
// configured address.
constexpr const char* kPlaceholder = "{{.BaseURL}}";

// Copies the text between hits and puts to in place of each hit. Inserted text is not searched
// again, so to may contain from: "a-a" with "a" to "aa" gives "aa-aa".
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty from would match at the same position forever, as pos would not advance.
    if (from.empty()) {
        return text;
    }
    std::string out;
    std::size_t pos = 0;
    for (auto hit = text.find(from); hit != std::string::npos; hit = text.find(from, pos)) {
        out.append(text, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

class settingService final : public domain::SettingService {
public:
    settingService(container::Repository* r, container::Helper* h, const config::Config* c)
        : r_(r), h_(h), c_(c) {}

    domain::Result<std::vector<dto::SettingData>> Show(
        const base::Ctx& ctx, const std::vector<std::string>& codes) override {
        auto rows = r_->SettingRepository->FindByCodes(ctx, codes);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201222-2-087023]", rows);
        }
        std::vector<dto::SettingData> out;
        out.reserve(rows->size());
        for (auto& s : *rows) {
            out.push_back({s.code, Public(s.code, std::move(s.value))});
        }
        return out;
    }

    domain::Result<std::vector<dto::SettingData>> PackagedSetting(
        const base::Ctx& ctx, const std::string& package) override {
        const domain::SettingPackage* found = nullptr;
        // The pointer refers to an element of the constant table itself, so it stays valid after
        // the loop.
        for (const auto& p : domain::kSettingPackages) {
            if (p.code == package) {
                found = &p;
            }
        }
        if (found == nullptr) {
            return domain::ErrPackageSetting();
        }
        std::vector<dto::SettingData> out;
        out.reserve(found->settings.size() + 3);
        for (auto code : found->settings) {
            // An empty code marks the end of a package's list.
            if (code.empty()) {
                break;
            }
            std::string c(code);
            std::string value = Public(c, h_->SettingSingletonHelper->Get(ctx, c));
            // Tested after Public, which leaves an empty value empty.
            if (code == kFinishCode && value.empty()) {
                value = kFinishDefault;
            }
            out.push_back({std::move(c), std::move(value)});
        }
        // These three entries do not come from stored settings and follow every package; the
        // reserve above counts them.
        out.push_back({"SOCKET_ACTIVE", c_->Server.WebSocketActive ? "Y" : "N"});
        out.push_back({"AI_ACTIVE", c_->OpenAI.Active ? "Y" : "N"});
        out.push_back({"ZUX_VERSION", domain::kVersion});
        return out;
    }

    domain::Status Update(const base::Ctx& ctx,
                          const std::vector<dto::SettingData>& settings) override {
        const std::string& base = c_->Server.ServerAssetURL;
        for (const auto& in : settings) {
            // A code without a row stores nothing, so it gets no file either.
            auto row = r_->SettingRepository->FindByCode(ctx, in.code);
            if (!row) {
                return hai::LogFail(ctx, "[ID:201222-1-509023]", row);
            }
            if (row->code.empty()) {
                continue;
            }
            domain::Setting s{in.code, in.value};
            // A non-empty image value is expected as base64 and is replaced by the path of the
            // stored file. An empty one skips this and is stored empty.
            if (s.code.ends_with(domain::kSettingImageSuffix) && !s.value.empty()) {
                auto path = h_->StorageHelper->StoreBase64Image("zux-setting", s.value);
                if (!path) {
                    return hai::LogFail(ctx, "[ID:201223-1-029023]", path);
                }
                s.value = std::move(*path);
            }
            // With base "BASE", the text "BASE/a.png" is stored as "{{.BaseURL}}/a.png".
            if (s.code.ends_with(domain::kSettingHtmlSuffix) && !base.empty()) {
                s.value = ReplaceAll(std::move(s.value), base, kPlaceholder);
            }
            if (auto st = r_->SettingRepository->Update(ctx, s); !st) {
                return hai::LogFail(ctx, "[ID:201222-1-509023]", st);
            }
            // Must follow the write, since a reload before it would pick up the old value.
            if (auto st = h_->SettingSingletonHelper->Reload(ctx, s.code); !st) {
                return hai::LogFail(ctx, "[ID:1712502544]", st);
            }
        }
        return domain::Ok();
    }

    domain::Status ValidateSecret(const base::Ctx& ctx, const std::string& secret) override {
        // An empty stored secret refuses every input, an empty one included. The sizes are
        // compared before the bytes because CRYPTO_memcmp reads stored.size() bytes from both
        // sides.
        const std::string stored = h_->SettingSingletonHelper->Get(ctx, "SECRET_ZUX_BROWSER");
        // Constant time over the secret's bytes; only its length can leak.
        if (!stored.empty() && stored.size() == secret.size() &&
            CRYPTO_memcmp(stored.data(), secret.data(), stored.size()) == 0) {
            return domain::Ok();
        }
        return domain::ErrSecretCheck();
    }

private:
    // The value as clients see it: image paths as addresses, HTML with the
    // asset base URL filled in.
    std::string Public(const std::string& code, std::string value) const {
        // An empty image value must stay empty rather than become an address without a file.
        if (value.empty()) {
            return value;
        }
        if (code.ends_with(domain::kSettingImageSuffix)) {
            return h_->StorageHelper->GetAssetURL(value);
        }
        if (code.ends_with(domain::kSettingHtmlSuffix)) {
            return util::ImageTemplateReplacer(value, c_->Server.ServerAssetURL);
        }
        return value;
    }

    // None of the three pointers is owned; what they refer to has to outlive the service.
    container::Repository* r_;
    container::Helper* h_;
    const config::Config* c_;
};

}  // namespace

std::unique_ptr<domain::SettingService> NewSetting(container::Repository* r,
                                                   container::Helper* h,
                                                   const config::Config* c) {
    return std::make_unique<settingService>(r, h, c);
}

}  // namespace service
