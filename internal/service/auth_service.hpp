/*
 * Declares the NewAuth factory, forward-declaring container::Repository to spare includers its
 * header.
 */
#pragma once

#include <memory>

#include "domain/auth.hpp"

namespace container {
struct Repository;
}  // namespace container

namespace service {

std::unique_ptr<domain::AuthService> NewAuth(container::Repository* r);

}  // namespace service
