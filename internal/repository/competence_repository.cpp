/*
 * Keeps competences and their items in two tables behind one repository. The class inherits the
 * row helpers for competences and holds a second helper object for items, both on the same pool.
 * Reads hand a fixed statement straight to the helpers. Writes run their statement first and then
 * pass its outcome through BankContentChanged, because exam bank snapshots embed a competence with
 * its items. A new write method needs the same wrapping, or running exams keep the old content
 * until their snapshot expires.
 */
#include "internal/repository/competence_repository.hpp"

#include "internal/repository/exam_bank_repository.hpp"
#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Competence;
using domain::CompetenceItem;
using domain::Exec;
using domain::Result;
using domain::Status;

const component::Table<Competence> kCompetences("competences");
const component::Table<CompetenceItem> kItems("competence_items");

// The items' statements, beside the competences' own.
class itemRows : public SimpleRows<CompetenceItem> {
public:
    explicit itemRows(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kItems) {}
    using SimpleRows::All;
    using SimpleRows::Exec1;
    using SimpleRows::ListBy;
    using SimpleRows::One;
    using SimpleRows::SaveRows;
    using SimpleRows::UpdateRow;
};

class competenceRepository final : public domain::CompetenceRepository, SimpleRows<Competence> {
public:
    // The pool is copied to the base and again to items_. Moving it into the base, which is built
    // first, would leave items_ with a null pool.
    explicit competenceRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(pool, kCompetences), items_(pool) {}

    // An empty CreatedBy lifts the filter; it does not look for rows whose creator is empty.
    Result<std::vector<Competence>> Find(Exec db, const domain::QueryCompetence& q) override {
        if (q.CreatedBy.empty()) {
            static const std::string sql = kCompetences.Select("ORDER BY created_at DESC");
            return All(db, sql);
        }
        static const std::string sql =
            kCompetences.Select("WHERE created_by = $1 ORDER BY created_at DESC");
        return Many(db, sql, {q.CreatedBy});
    }
    Result<Competence> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kCompetences.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, {id});
    }
    Result<std::vector<Competence>> FindByIds(Exec db,
                                              const std::vector<std::string>& ids) override {
        // The ids travel as one array parameter, so the text stays the same for one id or a
        // hundred. Rows come in no fixed order, and an id given twice yields its row once.
        static const std::string sql = kCompetences.Select("WHERE id = ANY($1::text[])");
        return ListBy(db, sql, ids);
    }
    Result<std::vector<CompetenceItem>> FindItems(Exec db) override {
        static const std::string sql = kItems.Select("ORDER BY created_at DESC");
        return items_.All(db, sql);
    }
    Result<std::vector<CompetenceItem>> FindItemByCompetence(
        Exec db, const std::vector<std::string>& competence_ids) override {
        // Oldest first, the reverse of FindItems.
        static const std::string sql =
            kItems.Select("WHERE competence_id = ANY($1::text[]) ORDER BY created_at ASC");
        return items_.ListBy(db, sql, competence_ids);
    }
    Result<CompetenceItem> FindItemById(Exec db, const std::string& id) override {
        static const std::string sql = kItems.Select("WHERE id = $1 LIMIT 1");
        return items_.One(db, sql, {id});
    }
    Result<std::vector<CompetenceItem>> FindItemByIds(
        Exec db, const std::vector<std::string>& ids) override {
        static const std::string sql = kItems.Select("WHERE id = ANY($1::text[])");
        return items_.ListBy(db, sql, ids);
    }
    Status Save(Exec db, const std::vector<Competence>& list) override {
        // SaveRows is an argument, so it has finished before the mark is set. Marking first would
        // let a loader read the old rows and file them under the new epoch.
        return BankContentChanged(db, SaveRows(db, list));
    }
    Status Update(Exec db, const Competence& c) override {
        return BankContentChanged(db, UpdateRow(db, c));
    }
    Status DeleteById(Exec db, const std::string& id) override {
        return BankContentChanged(db, Exec1(db, "DELETE FROM competences WHERE id = $1", {id}));
    }
    Status DeleteAll(Exec db) override {
        return BankContentChanged(db, Exec1(db, "DELETE FROM competences", {}));
    }
    Status SaveItem(Exec db, const std::vector<CompetenceItem>& list) override {
        return BankContentChanged(db, items_.SaveRows(db, list));
    }
    Status UpdateItem(Exec db, const CompetenceItem& item) override {
        return BankContentChanged(db, items_.UpdateRow(db, item));
    }
    // Goes through items_, whose helpers are bound to the item table; the inherited ones belong to
    // competences.
    Status DeleteItemById(Exec db, const std::string& id) override {
        return BankContentChanged(
            db, items_.Exec1(db, "DELETE FROM competence_items WHERE id = $1", {id}));
    }
    Status DeleteItemAll(Exec db) override {
        return BankContentChanged(db, items_.Exec1(db, "DELETE FROM competence_items", {}));
    }

private:
    itemRows items_;
};

}  // namespace

std::unique_ptr<domain::CompetenceRepository> NewCompetence(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<competenceRepository>(std::move(pool));
}

}  // namespace repository
