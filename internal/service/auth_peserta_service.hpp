/*
 * Declares the factory for domain::AuthPesertaService; forward declarations of the container
 * structs spare includers the container header.
 */
#pragma once

#include <memory>

#include "domain/auth.hpp"

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

std::unique_ptr<domain::AuthPesertaService> NewAuthPeserta(container::Repository* r,
                                                           container::Helper* h);

}  // namespace service
