#pragma once

#include <memory>

#include "domain/backup.hpp"

namespace config {
struct Config;
}  // namespace config

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

// Reaches BackupRepository, DbRepository, the repositories of the seventeen
// backed-up tables and of the exam-time tables, and StorageHelper.
std::unique_ptr<domain::BackupService> NewBackup(container::Repository* r,
                                                 container::Helper* h,
                                                 const config::Config* cfg);

}  // namespace service
