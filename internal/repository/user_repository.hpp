/*
 * Declares the factory for the user repository, built over a shared connection pool.
 */
#pragma once

#include <memory>

#include "domain/user.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::UserRepository> NewUser(std::shared_ptr<component::Pool> pool);

}  // namespace repository
