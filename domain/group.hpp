/*
 * Declares a tree of groups, the student memberships in them, and the abstract interfaces that
 * store and manage both. Groups link upward through their parent id, while a membership row joins
 * one student to one group. The repositories work on these records and take an Exec on every call,
 * so the caller picks what the statement runs on. The services sit above them: they take a request
 * context and exchange dto types instead of the records.
 */
#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/group.hpp"
#include "dto/group_req.hpp"
#include "internal/base/types.hpp"

namespace domain {

// A root has an empty parent_id text, NULL or "".
struct Group {
    std::string Id;
    // "No parent" has two forms here, so test it with IsRoot(); has_value() alone would take a
    // stored "" for a parent.
    std::optional<std::string> ParentId;
    std::string Name;
    base::NullTime CreatedAt, UpdatedAt;

    // The null test must come first, since dereferencing an empty optional is undefined. NULL and
    // "" both give true, "7" gives false.
    bool IsRoot() const { return !ParentId || ParentId->empty(); }
};
// Boost.Describe sees only the members listed here, so a field added to the struct but not to this
// list stays invisible to code that walks the description.
BOOST_DESCRIBE_STRUCT(Group, (), (Id, ParentId, Name, CreatedAt, UpdatedAt))

struct GroupMember {
    // A student may have several of these rows, one per group, which is why FindByStudentId
    // returns a list.
    std::string Id, GroupId, StudentId;
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(GroupMember, (), (Id, GroupId, StudentId, CreatedAt, UpdatedAt))

class GroupRepository {
public:
    virtual ~GroupRepository() = default;
    // By creation time.
    virtual Result<std::vector<Group>> Find(Exec db) = 0;
    virtual Result<Group> FindById(Exec db, const std::string& id) = 0;
    virtual Result<std::vector<Group>> FindByIds(Exec db, const std::vector<std::string>& ids) = 0;
    virtual Result<Group> FindByName(Exec db, const std::string& name) = 0;
    // Direct sub-groups.
    virtual Result<std::vector<Group>> FindByParentId(Exec db, const std::string& id) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status Save(Exec db, const std::vector<Group>& list) = 0;
    virtual Status Update(Exec db, const Group& g) = 0;
    virtual Status DeleteByIds(Exec db, const std::vector<std::string>& ids) = 0;
    virtual Status DeleteAll(Exec db) = 0;
};

class GroupMemberRepository {
public:
    virtual ~GroupMemberRepository() = default;
    virtual Result<std::vector<GroupMember>> Find(Exec db) = 0;
    // Newest first; to is the number of rows on the page.
    virtual Result<dto::Pagination<GroupMember>> Paginate(Exec db,
                                                          const dto::QueryGroupMember& q) = 0;
    virtual Result<std::vector<GroupMember>> FindByStudentId(Exec db, const std::string& id) = 0;
    virtual Result<GroupMember> FindByStudentIdAndGroupId(Exec db,
                                                          const std::string& student_id,
                                                          const std::string& group_id) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status Save(Exec db, const std::vector<GroupMember>& list) = 0;
    virtual Status DeleteByIds(Exec db, const std::vector<std::string>& ids) = 0;
    // Takes group ids, whereas DeleteByIds takes the ids of the membership rows. Both are plain
    // string lists, so the compiler will not catch a mix-up.
    virtual Status DeleteByGroupIds(Exec db, const std::vector<std::string>& group_ids) = 0;
    virtual Status DeleteAll(Exec db) = 0;
};

class GroupService {
public:
    virtual ~GroupService() = default;
    virtual Result<std::vector<dto::GroupData>> Select(const base::Ctx& ctx) = 0;
    virtual Result<std::vector<dto::GroupDataView1>> Index(const base::Ctx& ctx) = 0;
    virtual Status Store(const base::Ctx& ctx, const dto::GroupReq& req) = 0;
    // req.id names the group; only its name changes.
    virtual Status Update(const base::Ctx& ctx, const dto::GroupReq& req) = 0;
    virtual Status Delete(const base::Ctx& ctx, const std::string& id) = 0;
};

class GroupMemberService {
public:
    virtual ~GroupMemberService() = default;
    virtual Result<dto::Pagination<dto::GroupMemberData>> Index(const base::Ctx& ctx,
                                                                const dto::QueryGroupMember& q) = 0;
    virtual Status Store(const base::Ctx& ctx, const dto::CreateGroupMemberReq& req) = 0;
    virtual Status Delete(const base::Ctx& ctx, const std::vector<std::string>& ids) = 0;
    // Members of one group.
    virtual Status StoreFromExcel(const base::Ctx& ctx,
                                  const std::string& group_id,
                                  const std::string& path) = 0;
    // Members placed into the sub-groups the workbook names.
    virtual Status StoreFromPrnExcel(const base::Ctx& ctx, const std::string& path) = 0;
};

}  // namespace domain
