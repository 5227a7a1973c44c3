#include "internal/repository/backup_repository.hpp"

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Backup;
using domain::Exec;
using domain::Result;
using domain::Status;

const component::Table<Backup> kBackups("backups");

class backupRepository final : public domain::BackupRepository, SimpleRows<Backup> {
public:
    explicit backupRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kBackups) {}

    Result<std::vector<Backup>> Find(Exec db) override {
        static const std::string sql = kBackups.Select("ORDER BY created_at DESC LIMIT 25");
        return All(db, sql);
    }

    // The id arrives as text and is compared as the column's number, so a
    // text that is no number is the database's error.
    Result<Backup> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kBackups.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, {id});
    }

    Status Save(Exec db, const Backup& b) override { return SaveRows(db, {b}); }

    Status Delete(Exec db, const std::string& id) override {
        return Exec1(db, "DELETE FROM backups WHERE id = $1", {id});
    }
};

}  // namespace

std::unique_ptr<domain::BackupRepository> NewBackup(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<backupRepository>(std::move(pool));
}

}  // namespace repository
