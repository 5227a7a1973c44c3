/*
 * Declares the factory that hands callers a domain::SoalSummaryService they own through
 * unique_ptr.
 */
#pragma once

#include <memory>

#include "domain/soal_summary.hpp"

namespace container {
struct Repository;
}

namespace service {

// Reaches SoalSummaryRepository.
std::unique_ptr<domain::SoalSummaryService> NewSoalSummary(container::Repository* r);

}  // namespace service
