#pragma once

#include <memory>

#include "domain/banksoal_summary.hpp"
#include "internal/config/config.hpp"

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

// Reaches BanksoalSummaryRepository, SoalSummaryRepository, BanksoalRepository,
// MatpelRepository, SoalRepository and StorageHelper.
std::unique_ptr<domain::BanksoalSummaryService> NewBanksoalSummary(container::Repository* r,
                                                                   container::Helper* h,
                                                                   const config::Config* cfg);

}  // namespace service
