#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "dto/auth.hpp"

namespace dto {

struct RoomData {
    std::string id, code, name;
};
BOOST_DESCRIBE_STRUCT(RoomData, (), (id, code, name))

struct RoomMemberData {
    std::string id;  // the placement's
    std::string room_id, event_id;
    PesertaData peserta;
};
BOOST_DESCRIBE_STRUCT(RoomMemberData, (), (id, room_id, event_id, peserta))

// Body of the room correction.
struct RoomUpdateReq {
    std::vector<RoomData> rooms;
};
BOOST_DESCRIBE_STRUCT(RoomUpdateReq, (), (rooms))

// The placement filter, from the query string; an empty text does not filter.
struct QueryRoomMember {
    std::string RoomId, EventId;
};

}  // namespace dto
