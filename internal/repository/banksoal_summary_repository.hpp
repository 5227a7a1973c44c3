/*
 * Declares the factory for the summary repository, returned as its domain interface.
 */
#pragma once

#include <memory>

#include "domain/banksoal_summary.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::BanksoalSummaryRepository> NewBanksoalSummary(
    std::shared_ptr<component::Pool> pool);

}  // namespace repository
