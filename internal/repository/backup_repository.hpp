/*
 * Declares the factory for the backup repository, built on a shared pool.
 */
#pragma once

#include <memory>

#include "domain/backup.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::BackupRepository> NewBackup(std::shared_ptr<component::Pool> pool);

}  // namespace repository
