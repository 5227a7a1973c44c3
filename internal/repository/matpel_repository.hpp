/*
 * Declares the factory for a domain::MatpelRepository working on a shared pool.
 */
#pragma once

#include <memory>

#include "domain/matpel.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::MatpelRepository> NewMatpel(std::shared_ptr<component::Pool> pool);

}  // namespace repository
