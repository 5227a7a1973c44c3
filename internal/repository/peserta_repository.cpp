#include "internal/repository/peserta_repository.hpp"

#include "internal/component/rows.hpp"

namespace repository {

namespace {

using domain::PesertaIdentity;

const component::Table<PesertaIdentity> kPesertas("pesertas");

class pesertaRepository final : public domain::PesertaRepository, component::PgRepository {
public:
    using PgRepository::PgRepository;

    domain::Result<PesertaIdentity> FindByApiToken(domain::Exec db,
                                                   const std::string& digest) override {
        static const std::string sql = kPesertas.Select("WHERE api_token = $1 LIMIT 1");
        return Run(db, [&](component::Db& w) -> domain::Result<PesertaIdentity> {
            return kPesertas.First(w.exec_params(sql, digest));
        });
    }
};

}  // namespace

std::unique_ptr<domain::PesertaRepository> NewPeserta(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<pesertaRepository>(std::move(pool));
}

}  // namespace repository
