/*
 * Declares the factory that hands out the token repository behind its domain interface.
 */
#pragma once

#include <memory>

#include "domain/access_token.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::AccessTokenRepository> NewAccessToken(
    std::shared_ptr<component::Pool> pool);

}  // namespace repository
