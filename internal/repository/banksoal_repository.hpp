/*
 * Declares the factory for the banksoal repository, built on a shared pool.
 */
#pragma once

#include <memory>

#include "domain/banksoal.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::BanksoalRepository> NewBanksoal(std::shared_ptr<component::Pool> pool);

}  // namespace repository
