#pragma once

#include <boost/describe/class.hpp>
#include <string>

namespace dto {

// The body of a device registration. IpAddress is never read from the body:
// the handler fills it with the client's address.
struct DeviceReq {
    std::string device_id, device_os, device_name;
    std::string IpAddress;
};
BOOST_DESCRIBE_STRUCT(DeviceReq, (), (device_id, device_os, device_name))

// The body of a staff verification.
struct DeviceVerifiedReq {
    std::string device_id;
};
BOOST_DESCRIBE_STRUCT(DeviceVerifiedReq, (), (device_id))

// A device's state as staff see it (also the supervision frames' data).
struct DeviceData {
    bool is_active = false;
    bool is_focus = false;
    std::string device_os, device_name, ip_address, peserta_id;
};
BOOST_DESCRIBE_STRUCT(DeviceData,
                      (),
                      (is_active, is_focus, device_os, device_name, ip_address, peserta_id))

}  // namespace dto
