#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

namespace dto {

struct MenuData {
    std::string code, title;
};
BOOST_DESCRIBE_STRUCT(MenuData, (), (code, title))

// A role and its action codes; also the body of storing them.
struct RoleMenuData {
    std::string code;
    std::vector<std::string> menus;
};
BOOST_DESCRIBE_STRUCT(RoleMenuData, (), (code, menus))

}  // namespace dto
