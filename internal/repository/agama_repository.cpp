/*
 * Reads the agamas table: the whole list by name, one row by id, or several by a list of ids or
 * codes. Each query builds its SQL text on the first call and hands it to a SimpleRows helper,
 * All, One or ListBy, according to the rows it expects.
 */
#include "internal/repository/agama_repository.hpp"

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Agama;
using domain::Exec;
using domain::Result;

const component::Table<Agama> kAgamas("agamas");

class agamaRepository final : public domain::AgamaRepository, SimpleRows<Agama> {
public:
    explicit agamaRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kAgamas) {}

    Result<std::vector<Agama>> Find(Exec db) override {
        static const std::string sql = kAgamas.Select("ORDER BY nama ASC");
        return All(db, sql);
    }
    Result<Agama> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kAgamas.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, {id});
    }
    Result<std::vector<Agama>> FindByIds(Exec db, const std::vector<std::string>& ids) override {
        // ANY is a set test: rows come back in no promised order, and an id listed twice still
        // gives its row once.
        static const std::string sql = kAgamas.Select("WHERE id = ANY($1::text[])");
        return ListBy(db, sql, ids);
    }
    Result<std::vector<Agama>> FindByCodes(Exec db,
                                           const std::vector<std::string>& codes) override {
        static const std::string sql = kAgamas.Select("WHERE kode = ANY($1::text[])");
        return ListBy(db, sql, codes);
    }
};

}  // namespace

std::unique_ptr<domain::AgamaRepository> NewAgama(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<agamaRepository>(std::move(pool));
}

}  // namespace repository
