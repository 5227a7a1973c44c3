#pragma once

#include <boost/describe/class.hpp>
#include <string>

namespace dto {

// A setting as the routes take and give it (image paths and HTML in public
// form on the way out, as the client sends them on the way in).
struct SettingData {
    std::string code, value;
};
BOOST_DESCRIBE_STRUCT(SettingData, (), (code, value))

}  // namespace dto
