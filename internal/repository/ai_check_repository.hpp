/*
 * Declares the factory for the AI check repository over a shared pool.
 */
#pragma once

#include <memory>

#include "domain/ai_check.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::AiCheckRepository> NewAiCheck(std::shared_ptr<component::Pool> pool);

}  // namespace repository
