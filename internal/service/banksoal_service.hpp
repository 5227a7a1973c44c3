#pragma once

#include <memory>

#include "domain/banksoal.hpp"

namespace config {
struct Config;
}  // namespace config

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

// Reaches BanksoalRepository, MediaRepository, MatpelRepository,
// CompetenceRepository, SoalRepository, JawabanSoalRepository, UserRepository
// and StorageHelper; the asset base URL from cfg.
std::unique_ptr<domain::BanksoalService> NewBanksoal(container::Repository* r,
                                                     container::Helper* h,
                                                     const config::Config* cfg);

}  // namespace service
