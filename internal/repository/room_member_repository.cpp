/*
 * Serves the room_members table, which ties students to a room and an event. The class holds
 * little but SQL text: the helpers of SimpleRows bind the values, run the statement and map the
 * rows. The reads set no order.
 */
#include "internal/repository/room_member_repository.hpp"

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Exec;
using domain::Result;
using domain::RoomMember;
using domain::Status;

const component::Table<RoomMember> kPlacements("room_members");

class roomMemberRepository final : public domain::RoomMemberRepository, SimpleRows<RoomMember> {
public:
    explicit roomMemberRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kPlacements) {}

    // An empty id matches every room or event.
    Result<std::vector<RoomMember>> Find(Exec db, const dto::QueryRoomMember& q) override {
        // Each parameter is bound once and used twice. With RoomId r1 and EventId empty, the
        // second bracket is true for each row and the first keeps those of r1; with both empty the
        // whole table comes back.
        static const std::string sql =
            kPlacements.Select("WHERE ($1 = '' OR room_id = $1) AND ($2 = '' OR event_id = $2)");
        return Many(db, sql, {q.RoomId, q.EventId});
    }
    Result<std::vector<RoomMember>> FindByEventAndStudentIds(
        Exec db,
        const std::string& event_id,
        const std::vector<std::string>& student_ids) override {
        // No student can match an empty list, so the statement is spared.
        if (student_ids.empty()) {
            return std::vector<RoomMember>{};
        }
        static const std::string sql =
            kPlacements.Select("WHERE event_id = $1 AND student_id = ANY($2::text[])");
        return Many(db, sql, {event_id, component::TextArray(student_ids)});
    }
    Status Save(Exec db, const std::vector<RoomMember>& list) override {
        return SaveRows(db, list);
    }
    Status DeleteByIds(Exec db, const std::vector<std::string>& ids) override {
        // ExecList answers Ok without a statement when ids is empty.
        return ExecList(db, "DELETE FROM room_members WHERE id = ANY($1::text[])", ids);
    }
    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM room_members", {}); }
};

}  // namespace

std::unique_ptr<domain::RoomMemberRepository> NewRoomMember(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<roomMemberRepository>(std::move(pool));
}

}  // namespace repository
