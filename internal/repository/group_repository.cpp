/*
 * Stores the groups and their parent links in one table, using the inherited row helpers
 * throughout. The tree is not walked here: a group knows its parent's id, and callers descend one
 * level at a time through FindByParentId. Deletions name the groups table alone, so their
 * statements do not mention memberships or child groups.
 */
#include "internal/repository/group_repository.hpp"

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Exec;
using domain::Group;
using domain::Result;
using domain::Status;

const component::Table<Group> kGroups("groups");

class groupRepository final : public domain::GroupRepository, SimpleRows<Group> {
public:
    explicit groupRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kGroups) {}

    Result<std::vector<Group>> Find(Exec db) override {
        static const std::string sql = kGroups.Select("ORDER BY created_at ASC");
        return All(db, sql);
    }
    Result<Group> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kGroups.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, {id});
    }
    // The result follows neither the order nor the length of ids: unknown ids are left out and
    // repeated ones count once.
    Result<std::vector<Group>> FindByIds(Exec db, const std::vector<std::string>& ids) override {
        static const std::string sql = kGroups.Select("WHERE id = ANY($1::text[])");
        return ListBy(db, sql, ids);
    }
    // There is no ORDER BY, so if two groups shared a name, either could be returned.
    Result<Group> FindByName(Exec db, const std::string& name) override {
        static const std::string sql = kGroups.Select("WHERE name = $1 LIMIT 1");
        return One(db, sql, {name});
    }
    // Direct children only; grandchildren need another call for each child.
    Result<std::vector<Group>> FindByParentId(Exec db, const std::string& id) override {
        static const std::string sql = kGroups.Select("WHERE parent_id = $1");
        return Many(db, sql, {id});
    }
    Status Save(Exec db, const std::vector<Group>& list) override { return SaveRows(db, list); }
    Status Update(Exec db, const Group& g) override { return UpdateRow(db, g); }
    Status DeleteByIds(Exec db, const std::vector<std::string>& ids) override {
        return ExecList(db, "DELETE FROM groups WHERE id = ANY($1::text[])", ids);
    }
    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM groups", {}); }
};

}  // namespace

std::unique_ptr<domain::GroupRepository> NewGroup(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<groupRepository>(std::move(pool));
}

}  // namespace repository
