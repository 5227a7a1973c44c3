/*
 * Manages the rows that link students to groups. Lookups go by student, by student and group
 * together, or page by page within one group. Deletions go by the link's own id, by group or over
 * the whole table. All of it runs through the inherited row helpers except paging, which combines
 * a prepared list with a filter built for each call.
 */
#include "internal/repository/group_member_repository.hpp"

#include "internal/component/page.hpp"
#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Exec;
using domain::GroupMember;
using domain::Result;
using domain::Status;

const component::Table<GroupMember> kMembers("group_members");

class groupMemberRepository final : public domain::GroupMemberRepository, SimpleRows<GroupMember> {
public:
    explicit groupMemberRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kMembers) {}

    Result<std::vector<GroupMember>> Find(Exec db) override {
        static const std::string sql = kMembers.Select("");
        return All(db, sql);
    }

    Result<dto::Pagination<GroupMember>> Paginate(Exec db,
                                                  const dto::QueryGroupMember& q) override {
        // The list is built once and shared by all calls; only the filter depends on the query.
        static const auto list = component::Paged(kMembers, "ORDER BY created_at DESC");
        component::Where where;
        where.And("group_id = $?", q.GroupId);
        return component::ReadPage(*pool_, db, list, where, q.page);
    }

    // Gives a list because a student can belong to several groups.
    Result<std::vector<GroupMember>> FindByStudentId(Exec db, const std::string& id) override {
        static const std::string sql = kMembers.Select("WHERE student_id = $1");
        return Many(db, sql, {id});
    }
    Result<GroupMember> FindByStudentIdAndGroupId(Exec db,
                                                  const std::string& student_id,
                                                  const std::string& group_id) override {
        static const std::string sql =
            kMembers.Select("WHERE group_id = $1 AND student_id = $2 LIMIT 1");
        // The values follow the statement, group first, not the order of the method's arguments.
        // Both are strings, so a swap would compile and simply find nothing.
        return One(db, sql, {group_id, student_id});
    }
    Status Save(Exec db, const std::vector<GroupMember>& list) override {
        return SaveRows(db, list);
    }
    Status DeleteByIds(Exec db, const std::vector<std::string>& ids) override {
        // These are ids of membership rows, not of students. Ids without a row are passed over.
        return ExecList(db, "DELETE FROM group_members WHERE id = ANY($1::text[])", ids);
    }
    // Empties the given groups in one statement; the groups themselves stay.
    Status DeleteByGroupIds(Exec db, const std::vector<std::string>& group_ids) override {
        return ExecList(db, "DELETE FROM group_members WHERE group_id = ANY($1::text[])",
                        group_ids);
    }
    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM group_members", {}); }
};

}  // namespace

std::unique_ptr<domain::GroupMemberRepository> NewGroupMember(
    std::shared_ptr<component::Pool> pool) {
    return std::make_unique<groupMemberRepository>(std::move(pool));
}

}  // namespace repository
