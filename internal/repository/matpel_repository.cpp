/*
 * Stores and looks up rows of matpels by id or as a list sorted by nama. Each method picks a
 * statement and passes it to a SimpleRows helper that runs it on the given Exec, so no connection
 * handling appears here. Statements that name columns are built from kMatpels, which keeps them in
 * step with the table description.
 */
#include "internal/repository/matpel_repository.hpp"

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Exec;
using domain::Matpel;
using domain::Result;
using domain::Status;

const component::Table<Matpel> kMatpels("matpels");

class matpelRepository final : public domain::MatpelRepository, SimpleRows<Matpel> {
public:
    explicit matpelRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kMatpels) {}

    Result<std::vector<Matpel>> Find(Exec db) override {
        static const std::string sql = kMatpels.Select("ORDER BY nama ASC");
        return All(db, sql);
    }
    Result<Matpel> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kMatpels.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, {id});
    }
    Result<std::vector<Matpel>> FindByIds(Exec db, const std::vector<std::string>& ids) override {
        static const std::string sql = kMatpels.Select("WHERE id = ANY($1::text[])");
        // The query has no ORDER BY and skips unknown ids, so the result can be shorter than ids
        // and in another order.
        return ListBy(db, sql, ids);
    }
    Status Save(Exec db, const std::vector<Matpel>& list) override { return SaveRows(db, list); }
    Status Update(Exec db, const Matpel& m) override { return UpdateRow(db, m); }
    Status DeleteById(Exec db, const std::string& id) override {
        return Exec1(db, "DELETE FROM matpels WHERE id = $1", {id});
    }
    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM matpels", {}); }
};

}  // namespace

std::unique_ptr<domain::MatpelRepository> NewMatpel(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<matpelRepository>(std::move(pool));
}

}  // namespace repository
