/*
 * Keeps rows of medias, each tied to an owner through parent_id, and reads them singly, for a set
 * of parents or all together. Every method runs its statement through Run or InsertAll on the
 * caller's Exec, and kMedias turns rows into parameters and results back into Media values.
 */
#include "internal/repository/media_repository.hpp"

#include "internal/component/rows.hpp"

namespace repository {

namespace {

using component::Db;
using component::Query;
using domain::Exec;
using domain::Media;
using domain::Result;
using domain::Status;

const component::Table<Media> kMedias("medias");

class mediaRepository final : public domain::MediaRepository, component::PgRepository {
public:
    explicit mediaRepository(std::shared_ptr<component::Pool> pool)
        : PgRepository(std::move(pool)) {}

    Result<Media> FindByParentId(Exec db, const std::string& parent_id) override {
        // Without an ORDER BY, which row is returned for a parent that has several is left to the
        // database.
        static const std::string sql = kMedias.Select("WHERE parent_id = $1 LIMIT 1");
        return Run(db, [&](Db& w) -> Result<Media> {
            return kMedias.First(w.ExecParams(sql, parent_id));
        });
    }

    Status Save(Exec db, const Media& row) override {
        // The argument is the number of rows, so this text takes exactly the values that Of
        // produces for one Media.
        static const std::string sql = kMedias.Insert(1);
        return Run(db, [&](Db& w) -> Status {
            Query(w, sql, kMedias.Of(row));
            return domain::Ok();
        });
    }

    Result<std::vector<Media>> Find(Exec db) override {
        static const std::string sql = kMedias.Select("");
        return Run(db,
                   [&](Db& w) -> Result<std::vector<Media>> { return kMedias.All(w.Exec(sql)); });
    }

    Result<std::vector<Media>> FindByParentIds(Exec db,
                                               const std::vector<std::string>& ids) override {
        // An empty list is answered here without a query. Otherwise a parent may contribute
        // several rows, in no set order, so callers group them by parent_id.
        if (ids.empty()) {
            return std::vector<Media>{};
        }
        static const std::string sql = kMedias.Select("WHERE parent_id = ANY($1::text[])");
        return Run(db, [&](Db& w) -> Result<std::vector<Media>> {
            return kMedias.All(w.ExecParams(sql, component::TextArray(ids)));
        });
    }

    Status DeleteAll(Exec db) override {
        return Run(db, [&](Db& w) -> Status {
            w.Exec("DELETE FROM medias");
            return domain::Ok();
        });
    }

    Status SaveAll(Exec db, const std::vector<Media>& rows) override {
        return InsertAll(db, kMedias, rows);
    }
};

}  // namespace

std::unique_ptr<domain::MediaRepository> NewMedia(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<mediaRepository>(std::move(pool));
}

}  // namespace repository
