#include "internal/repository/info_feature_repository.hpp"

#include "internal/component/db_session.hpp"

namespace repository {

namespace {

class infoFeatureRepository final : public domain::InfoFeatureRepository {
public:
    explicit infoFeatureRepository(std::shared_ptr<component::Pool> pool)
        : pool_(std::move(pool)) {}

    domain::Result<std::vector<domain::InfoFeature>> FindAll(const util::Ctx& ctx) override {
        return component::Run(
            *pool_, ctx, [&](component::Db& w) -> domain::Result<std::vector<domain::InfoFeature>> {
                // Ordered so that "the row read last wins" for a repeated code
                // means the same row every time.
                auto rows = w.exec("SELECT id, name, code, content FROM feature_infos ORDER BY id");
                std::vector<domain::InfoFeature> out;
                out.reserve(rows.size());
                for (const auto& row : rows) {
                    domain::InfoFeature f;
                    f.id = component::Col<std::int64_t>(row, "id");
                    f.name = component::Col<std::string>(row, "name");
                    f.code = component::Col<std::string>(row, "code");
                    f.content = component::Col<std::string>(row, "content");
                    out.push_back(std::move(f));
                }
                return out;
            });
    }

private:
    std::shared_ptr<component::Pool> pool_;
};

}  // namespace

std::unique_ptr<domain::InfoFeatureRepository> NewInfoFeature(
    std::shared_ptr<component::Pool> pool) {
    return std::make_unique<infoFeatureRepository>(std::move(pool));
}

}  // namespace repository
