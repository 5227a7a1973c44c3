/*
 * Offers the factory for the database-backed store of groups.
 */
#pragma once

#include <memory>

#include "domain/group.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::GroupRepository> NewGroup(std::shared_ptr<component::Pool> pool);

}  // namespace repository
