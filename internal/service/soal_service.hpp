#pragma once

#include <memory>

#include "domain/soal.hpp"

namespace config {
struct Config;
}  // namespace config

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

// Reaches DbRepository, BanksoalRepository, SoalRepository,
// JawabanSoalRepository, CompetenceRepository, JawabanPesertaRepository,
// TrashRepository and StorageHelper; the asset base URL from cfg.
std::unique_ptr<domain::SoalService> NewSoal(container::Repository* r,
                                             container::Helper* h,
                                             const config::Config* cfg);

}  // namespace service
