/*
 * Declares the factory for the agama repository, built on a shared pool.
 */
#pragma once

#include <memory>

#include "domain/agama.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::AgamaRepository> NewAgama(std::shared_ptr<component::Pool> pool);

}  // namespace repository
