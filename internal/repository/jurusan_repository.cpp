/*
 * Stores and looks up rows of jurusans by id, by code or as a whole list. The class supplies the
 * SQL and leaves running it and reading rows to SimpleRows, which is given the same table
 * description that the SELECT texts are built from. Those texts are function-local statics, built
 * on the first call and reused afterwards.
 */
#include "internal/repository/jurusan_repository.hpp"

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Exec;
using domain::Jurusan;
using domain::Result;
using domain::Status;

const component::Table<Jurusan> kJurusans("jurusans");

class jurusanRepository final : public domain::JurusanRepository, SimpleRows<Jurusan> {
public:
    explicit jurusanRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kJurusans) {}

    Result<std::vector<Jurusan>> Find(Exec db) override {
        static const std::string sql = kJurusans.Select("ORDER BY nama ASC");
        return All(db, sql);
    }
    Result<Jurusan> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kJurusans.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, {id});
    }
    Result<std::vector<Jurusan>> FindByIds(Exec db, const std::vector<std::string>& ids) override {
        static const std::string sql = kJurusans.Select("WHERE id = ANY($1::text[])");
        // Rows come back in no set order and ids without a row are simply absent, so callers must
        // match results by id, not by position.
        return ListBy(db, sql, ids);
    }
    Result<std::vector<Jurusan>> FindByCodes(Exec db,
                                             const std::vector<std::string>& codes) override {
        static const std::string sql = kJurusans.Select("WHERE kode = ANY($1::text[])");
        // As with ids, a code listed twice does not repeat its row, since ANY only tests
        // membership.
        return ListBy(db, sql, codes);
    }
    Status Save(Exec db, const std::vector<Jurusan>& list) override { return SaveRows(db, list); }
    Status Update(Exec db, const Jurusan& j) override { return UpdateRow(db, j); }
    Status DeleteById(Exec db, const std::string& id) override {
        return Exec1(db, "DELETE FROM jurusans WHERE id = $1", {id});
    }
    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM jurusans", {}); }
};

}  // namespace

std::unique_ptr<domain::JurusanRepository> NewJurusan(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<jurusanRepository>(std::move(pool));
}

}  // namespace repository
