/*
 * Declares the factory for the token helper over a container::Repository.
 */
#pragma once

#include <memory>

#include "domain/token.hpp"

namespace container {
struct Repository;
}

namespace helper {

std::unique_ptr<domain::TokenHelper> NewToken(container::Repository* r);

}  // namespace helper
