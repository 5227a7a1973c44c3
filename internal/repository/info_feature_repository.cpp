/*
 * Reads the whole feature_infos table in id order, on the executor the caller passes in. The class
 * is local to this source, so NewInfoFeature is the way to get one, and callers see just the
 * domain interface.
 */
#include "internal/repository/info_feature_repository.hpp"

#include "internal/component/rows.hpp"

namespace repository {

namespace {

using domain::InfoFeature;

const component::Table<InfoFeature> kFeatures("feature_infos");

class infoFeatureRepository final : public domain::InfoFeatureRepository, component::PgRepository {
public:
    using PgRepository::PgRepository;

    domain::Result<std::vector<InfoFeature>> FindAll(domain::Exec db) override {
        // Built on the first call and reused after that.
        static const std::string sql = kFeatures.Select("ORDER BY id");
        return Run(db, [&](component::Db& w) -> domain::Result<std::vector<InfoFeature>> {
            return kFeatures.All(w.Exec(sql));
        });
    }
};

}  // namespace

std::unique_ptr<domain::InfoFeatureRepository> NewInfoFeature(
    std::shared_ptr<component::Pool> pool) {
    return std::make_unique<infoFeatureRepository>(std::move(pool));
}

}  // namespace repository
