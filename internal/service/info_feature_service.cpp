/*
 * Reads the feature rows and returns a map from each code to the asset URL built from its content.
 * A failed read is logged and returned as the error.
 */
#include "internal/service/info_feature_service.hpp"

#include "container/container.hpp"
#include "domain/info_feature.hpp"
#include "domain/storage.hpp"
#include "internal/util/hai/hai.hpp"

namespace service {

namespace {

class infoFeatureService final : public domain::InfoFeatureService {
public:
    infoFeatureService(container::Repository* r, container::Helper* h) : r_(r), h_(h) {}

    domain::Result<std::map<std::string, std::string>> Index(const base::Ctx& ctx) override {
        auto rows = r_->InfoFeatureRepository->FindAll(ctx);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:1709214183]", rows);
        }
        std::map<std::string, std::string> out;
        for (const auto& f : *rows) {
            // Codes are map keys: if two rows share a code, the later row's URL replaces the
            // earlier one, and the result is ordered by code.
            out[f.code] = h_->StorageHelper->GetAssetURL(f.content);
        }
        return out;
    }

private:
    container::Repository* r_;
    container::Helper* h_;
};

}  // namespace

std::unique_ptr<domain::InfoFeatureService> NewInfoFeature(container::Repository* r,
                                                           container::Helper* h) {
    return std::make_unique<infoFeatureService>(r, h);
}

}  // namespace service
