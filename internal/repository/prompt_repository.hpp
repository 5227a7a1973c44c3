/*
 * Declares the factory that gives the prompts table's repository as its domain interface.
 */
#pragma once

#include <memory>

#include "domain/prompt.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::PromptRepository> NewPrompt(std::shared_ptr<component::Pool> pool);

}  // namespace repository
