/*
 * Declares the factory for the trash repository, configured through cfg.
 */
#pragma once

#include <memory>

#include "domain/trash.hpp"
#include "internal/config/config.hpp"

namespace repository {

std::unique_ptr<domain::TrashRepository> NewTrash(const config::Config* cfg);

}  // namespace repository
