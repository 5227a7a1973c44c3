/*
 * Declares the factory that hands out a SoalSummaryRepository working on a shared connection pool.
 */
#pragma once

#include <memory>

#include "domain/soal_summary.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::SoalSummaryRepository> NewSoalSummary(
    std::shared_ptr<component::Pool> pool);

}  // namespace repository
