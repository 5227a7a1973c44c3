/*
 * Builds the competence and competence item services, which borrow the repository and must not
 * outlive it.
 */
#pragma once

#include <memory>

#include "domain/competence.hpp"

namespace container {
struct Repository;
}

namespace service {

std::unique_ptr<domain::CompetenceService> NewCompetence(container::Repository* r);
std::unique_ptr<domain::CompetenceItemService> NewCompetenceItem(container::Repository* r);

}  // namespace service
