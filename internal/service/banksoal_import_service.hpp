#pragma once

#include <memory>

#include "domain/banksoal_import.hpp"

namespace config {
struct Config;
}  // namespace config

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

// Reaches BanksoalRepository, MediaRepository, CompetenceRepository,
// DbRepository, SoalRepository, JawabanSoalRepository and the four document
// readers; the storage root and the Google switch from cfg.
std::unique_ptr<domain::BanksoalImportService> NewBanksoalImport(container::Repository* r,
                                                                 container::Helper* h,
                                                                 const config::Config* cfg);

}  // namespace service
