/*
 * Declares the factory for a domain::MediaRepository working on a shared pool.
 */
#pragma once

#include <memory>

#include "domain/media.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::MediaRepository> NewMedia(std::shared_ptr<component::Pool> pool);

}  // namespace repository
