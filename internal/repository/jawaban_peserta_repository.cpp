#include "internal/repository/jawaban_peserta_repository.hpp"

#include "internal/component/rows.hpp"

namespace repository {

namespace {

using component::Db;
using domain::Exec;
using domain::Result;

class jawabanPesertaRepository final : public domain::JawabanPesertaRepository,
                                       component::PgRepository {
public:
    explicit jawabanPesertaRepository(std::shared_ptr<component::Pool> pool)
        : PgRepository(std::move(pool)) {}

    Result<bool> ExistsByBanksoalId(Exec db, const std::string& banksoal_id) override {
        return Run(db, [&](Db& w) -> Result<bool> {
            auto res = w.exec_params(
                "SELECT EXISTS (SELECT 1 FROM jawaban_pesertas WHERE banksoal_id = $1)",
                banksoal_id);
            bool found = false;
            res[0][0].to(found);
            return found;
        });
    }

    Result<bool> ExistsByBanksoalIdSoalId(Exec db,
                                          const std::string& banksoal_id,
                                          const std::string& soal_id) override {
        return Run(db, [&](Db& w) -> Result<bool> {
            auto res = w.exec_params(
                "SELECT EXISTS (SELECT 1 FROM jawaban_pesertas WHERE banksoal_id = $1 AND "
                "soal_id = $2)",
                banksoal_id, soal_id);
            bool found = false;
            res[0][0].to(found);
            return found;
        });
    }
};

}  // namespace

std::unique_ptr<domain::JawabanPesertaRepository> NewJawabanPeserta(
    std::shared_ptr<component::Pool> pool) {
    return std::make_unique<jawabanPesertaRepository>(std::move(pool));
}

}  // namespace repository
