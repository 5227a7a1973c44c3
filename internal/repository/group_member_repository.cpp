#include "internal/repository/group_member_repository.hpp"

#include <cmath>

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
        static const std::string rows_sql = kMembers.Select(
            "WHERE group_id = $1 ORDER BY created_at DESC LIMIT $2::bigint OFFSET $3::bigint");
        static const std::string count_sql =
            "SELECT count(*) FROM group_members WHERE group_id = $1";
        // Numbers below 1 read as the first page and the default size.
        const std::int64_t page = q.page.page < 1 ? 1 : q.page.page;
        const std::int64_t per_page = q.page.perPage < 1 ? 35 : q.page.perPage;
        const std::int64_t offset = (page - 1) * per_page;
        // Two statements read one after the other, on one connection.
        return Run(db, [&](component::Db& w) -> Result<dto::Pagination<GroupMember>> {
            dto::Pagination<GroupMember> out;
            out.data = kMembers.All(w.exec_params(rows_sql, q.GroupId, per_page, offset));
            out.total = w.exec_params(count_sql, q.GroupId)[0][0].as<std::int64_t>();
            out.per_page = static_cast<int>(per_page);
            out.current_page = static_cast<int>(page);
            out.last_page = static_cast<int>(
                std::ceil(static_cast<double>(out.total) / static_cast<double>(per_page)));
            out.from = offset + 1;
            out.to = static_cast<std::int64_t>(out.data.size());
            return out;
        });
    }

    Result<std::vector<GroupMember>> FindByStudentId(Exec db, const std::string& id) override {
        static const std::string sql = kMembers.Select("WHERE student_id = $1");
        return Many(db, sql, {id});
    }
    Result<GroupMember> FindByStudentIdAndGroupId(Exec db,
                                                  const std::string& student_id,
                                                  const std::string& group_id) override {
        static const std::string sql =
            kMembers.Select("WHERE group_id = $1 AND student_id = $2 LIMIT 1");
        return One(db, sql, {group_id, student_id});
    }
    Status Save(Exec db, const std::vector<GroupMember>& list) override {
        return SaveRows(db, list);
    }
    Status DeleteByIds(Exec db, const std::vector<std::string>& ids) override {
        return ExecList(db, "DELETE FROM group_members WHERE id = ANY($1::text[])", ids);
    }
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
