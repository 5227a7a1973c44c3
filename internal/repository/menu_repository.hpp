/*
 * Declares the factory for a domain::MenuRepository working on a shared pool.
 */
#pragma once

#include <memory>

#include "domain/menu.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::MenuRepository> NewMenu(std::shared_ptr<component::Pool> pool);

}  // namespace repository
