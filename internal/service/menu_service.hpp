/*
 * Declares the factory for the menu service, which borrows its repository pointer.
 */
#pragma once

#include <memory>

#include "domain/menu.hpp"

namespace container {
struct Repository;
}  // namespace container

namespace service {

std::unique_ptr<domain::MenuService> NewMenu(container::Repository* r);

}  // namespace service
