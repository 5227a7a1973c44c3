#pragma once

#include <boost/describe/class.hpp>
#include <string>

namespace dto {

// The body of a focus report.
struct FocusChange {
    std::string device_id;
    bool is_focus = false;
};
BOOST_DESCRIBE_STRUCT(FocusChange, (), (device_id, is_focus))

// A participant's focus as staff are told it.
struct FocusPesertaData {
    std::string peserta_id;
    bool is_focus = false;
};
BOOST_DESCRIBE_STRUCT(FocusPesertaData, (), (peserta_id, is_focus))

// Frame events of the supervision websocket.
inline constexpr const char* kEventDevice = "ch-dt";
inline constexpr const char* kEventFocus = "fc-dt";
inline constexpr const char* kEventBlocked = "co-bk";

}  // namespace dto
