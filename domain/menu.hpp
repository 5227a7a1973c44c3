/*
 * Declares a menu entry, a code with its title, and two read-only interfaces: the repository
 * yields records through an Exec, the service dto::MenuData for the caller's context.
 */
#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/menu.hpp"

namespace domain {

struct Menu {
    std::string Code, Title;
};
BOOST_DESCRIBE_STRUCT(Menu, (), (Code, Title))

class MenuRepository {
public:
    virtual ~MenuRepository() = default;
    // In the catalogue's order.
    virtual Result<std::vector<Menu>> Find(Exec db) = 0;
};

class MenuService {
public:
    virtual ~MenuService() = default;
    virtual Result<std::vector<dto::MenuData>> Index(const base::Ctx& ctx) = 0;
};

}  // namespace domain
