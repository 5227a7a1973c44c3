#pragma once

#include <boost/describe/class.hpp>
#include <string>

namespace dto {

struct ShortcutRequest {
    std::string name, destination;
    std::string icon64;  // a PNG or JPEG data URI, or empty
};
BOOST_DESCRIBE_STRUCT(ShortcutRequest, (), (name, destination, icon64))

struct ShortcutData {
    std::string id, name, destination;
    std::string icon;  // the icon's asset address, or empty
};
BOOST_DESCRIBE_STRUCT(ShortcutData, (), (id, name, destination, icon))

}  // namespace dto
