/*
 * Reads and writes rows of the prompts table in PostgreSQL behind the domain's prompt interface.
 * Each read takes its SELECT text from kPrompts, binds the caller's values as $1 and $2, and hands
 * a lambda to the inherited Run, which gives it the connection to work on; kPrompts then turns the
 * result into records. Both saves end in SaveAll, so a single prompt and a list are inserted the
 * same way.
 */
#include "internal/repository/prompt_repository.hpp"

#include "internal/component/rows.hpp"

namespace repository {

namespace {

using component::Db;
using component::Query;
using domain::Exec;
using domain::Prompt;
using domain::Result;
using domain::Status;

const component::Table<Prompt> kPrompts("prompts");

class prompt final : public domain::PromptRepository, component::PgRepository {
public:
    explicit prompt(std::shared_ptr<component::Pool> pool) : PgRepository(std::move(pool)) {}

    Status Save(Exec db, const Prompt& p) override { return SaveAll(db, {p}); }

    Status SaveAll(Exec db, const std::vector<Prompt>& list) override {
        return InsertAll(db, kPrompts, list);
    }

    Result<std::vector<Prompt>> FindBySessionId(Exec db, const std::string& session_id) override {
        // Built on the first call and kept for later ones; C++ lets just one thread initialise a
        // local static.
        static const std::string sql = kPrompts.Select("WHERE session_id = $1 ORDER BY id ASC");
        return Run(db, [&](Db& w) -> Result<std::vector<Prompt>> {
            return kPrompts.All(w.ExecParams(sql, session_id));
        });
    }

    Result<std::vector<Prompt>> FindByUserId(Exec db,
                                             const std::string& user_id,
                                             const std::string& location_id) override {
        // Both columns must match: a row whose location_id is NULL is not found by any location,
        // since = with NULL is not true.
        static const std::string sql =
            kPrompts.Select("WHERE user_id = $1 AND location_id = $2 ORDER BY id ASC");
        return Run(db, [&](Db& w) -> Result<std::vector<Prompt>> {
            return kPrompts.All(w.ExecParams(sql, user_id, location_id));
        });
    }

    Result<std::vector<Prompt>> FindByUserIdAndSessionId(Exec db,
                                                         const std::string& user_id,
                                                         const std::string& session_id) override {
        // No ORDER BY here, unlike the two reads above: a caller must not rely on the order.
        static const std::string sql = kPrompts.Select("WHERE user_id = $1 AND session_id = $2");
        return Run(db, [&](Db& w) -> Result<std::vector<Prompt>> {
            return kPrompts.All(w.ExecParams(sql, user_id, session_id));
        });
    }
};

}  // namespace

std::unique_ptr<domain::PromptRepository> NewPrompt(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<prompt>(std::move(pool));
}

}  // namespace repository
