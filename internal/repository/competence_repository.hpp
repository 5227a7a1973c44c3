/*
 * Offers the factory for the database-backed store of competences and their items.
 */
#pragma once

#include <memory>

#include "domain/competence.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::CompetenceRepository> NewCompetence(std::shared_ptr<component::Pool> pool);

}  // namespace repository
