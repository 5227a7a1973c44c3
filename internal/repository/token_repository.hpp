/*
 * Declares the factory for the token repository, built over a shared connection pool.
 */
#pragma once

#include <memory>

#include "domain/token.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::TokenRepository> NewToken(std::shared_ptr<component::Pool> pool);

}  // namespace repository
