/*
 * Declares the factory for a caller-owned domain::TokenService built over two forward-declared
 * containers.
 */
#pragma once

#include <memory>

#include "domain/token.hpp"

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

std::unique_ptr<domain::TokenService> NewToken(container::Repository* r, container::Helper* h);

}  // namespace service
