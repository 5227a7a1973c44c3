/*
 * Declares rooms, the placements of participants in them, and the interfaces that work on both.
 * Each record has its own repository, whose calls run on the Exec they are given. One service
 * covers the two: it lists rooms and placements as dto types and takes changes as ids, dto rows or
 * a file path.
 */
#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/room.hpp"
#include "internal/base/types.hpp"

namespace domain {

struct Room {
    std::string Id, Code, Name;
};
BOOST_DESCRIBE_STRUCT(Room, (), (Id, Code, Name))

// The placement of one participant in one room for one event.
struct RoomMember {
    // RoomId refers to Room::Id, not to Room::Code, so a code has to be resolved to its room
    // first. All four ids are plain strings, and the compiler won't notice two that are swapped.
    std::string Id, EventId, RoomId, StudentId;
    base::NullTime CreatedAt;
};
BOOST_DESCRIBE_STRUCT(RoomMember, (), (Id, EventId, RoomId, StudentId, CreatedAt))

class RoomRepository {
public:
    virtual ~RoomRepository() = default;
    // Ordered by name.
    virtual Result<std::vector<Room>> Find(Exec db) = 0;
    virtual Result<Room> FindById(Exec db, const std::string& id) = 0;
    virtual Result<std::vector<Room>> FindByIds(Exec db, const std::vector<std::string>& ids) = 0;
    virtual Result<Room> FindByCode(Exec db, const std::string& code) = 0;
    virtual Result<std::vector<Room>> FindByCodes(Exec db,
                                                  const std::vector<std::string>& codes) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status Save(Exec db, const std::vector<Room>& list) = 0;
    virtual Status Update(Exec db, const Room& r) = 0;
    virtual Status DeleteAll(Exec db) = 0;
};

// Offers no Update, unlike RoomRepository: a changed placement has to go through Save, or through
// DeleteByIds followed by Save.
class RoomMemberRepository {
public:
    virtual ~RoomMemberRepository() = default;
    virtual Result<std::vector<RoomMember>> Find(Exec db, const dto::QueryRoomMember& q) = 0;
    // The event is part of the lookup because a placement holds for one event only; the same
    // participant may sit elsewhere in another.
    virtual Result<std::vector<RoomMember>> FindByEventAndStudentIds(
        Exec db, const std::string& event_id, const std::vector<std::string>& student_ids) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status Save(Exec db, const std::vector<RoomMember>& list) = 0;
    virtual Status DeleteByIds(Exec db, const std::vector<std::string>& ids) = 0;
    virtual Status DeleteAll(Exec db) = 0;
};

class RoomService {
public:
    virtual ~RoomService() = default;
    virtual Result<std::vector<dto::RoomData>> Index(const base::Ctx& ctx) = 0;
    virtual Result<std::vector<dto::RoomMemberData>> Members(const base::Ctx& ctx,
                                                             const dto::QueryRoomMember& q) = 0;
    virtual Status StoreFromExcel(const base::Ctx& ctx,
                                  const std::string& event_id,
                                  const std::string& path) = 0;
    virtual Status Delete(const base::Ctx& ctx, const std::vector<std::string>& ids) = 0;
    virtual Status Update(const base::Ctx& ctx, const std::vector<dto::RoomData>& rooms) = 0;
};

}  // namespace domain
