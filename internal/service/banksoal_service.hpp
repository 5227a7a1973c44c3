#pragma once

#include <memory>

#include "domain/banksoal.hpp"

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

// Reaches BanksoalRepository, MediaRepository, MatpelRepository,
// CompetenceRepository, SoalRepository, UserRepository and StorageHelper.
std::unique_ptr<domain::BanksoalService> NewBanksoal(container::Repository* r,
                                                     container::Helper* h);

}  // namespace service
