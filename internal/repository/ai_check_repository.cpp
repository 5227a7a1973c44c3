/*
 * Reads one row of jawaban_pesertas and writes the ai_opinion of one. Both methods run a single
 * bound statement in a lambda given to Run.
 */
#include "internal/repository/ai_check_repository.hpp"

#include "internal/component/rows.hpp"

namespace repository {

namespace {

using component::Db;
using domain::AiCheckAnswer;
using domain::Exec;
using domain::Result;
using domain::Status;

const component::Table<AiCheckAnswer> kCheckedAnswers("jawaban_pesertas");

class aiCheckRepository final : public domain::AiCheckRepository, component::PgRepository {
public:
    explicit aiCheckRepository(std::shared_ptr<component::Pool> pool)
        : PgRepository(std::move(pool)) {}

    Result<AiCheckAnswer> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kCheckedAnswers.Select("WHERE id = $1 LIMIT 1");
        return Run(db, [&](Db& w) -> Result<AiCheckAnswer> {
            return kCheckedAnswers.First(w.ExecParams(sql, id));
        });
    }

    Status UpdateAiOpinion(Exec db, const std::string& id, const std::string& opinion) override {
        return Run(db, [&](Db& w) -> Status {
            // The checked = false test is part of the UPDATE itself, so a row already marked
            // checked keeps its old opinion even if the mark was set after the caller read it.
            // Such a row, or an unknown id, changes nothing and still gives Ok.
            w.ExecParams(
                "UPDATE jawaban_pesertas SET ai_opinion = $2 WHERE id = $1 AND checked = false", id,
                opinion);
            return domain::Ok();
        });
    }
};

}  // namespace

std::unique_ptr<domain::AiCheckRepository> NewAiCheck(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<aiCheckRepository>(std::move(pool));
}

}  // namespace repository
