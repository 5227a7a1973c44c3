#pragma once

#include <memory>

#include "domain/user.hpp"

namespace container {
struct Repository;
}

namespace service {

// Reaches UserRepository, AccessTokenRepository and CacheGeneralRepository.
std::unique_ptr<domain::UserService> NewUser(container::Repository* r);

}  // namespace service
