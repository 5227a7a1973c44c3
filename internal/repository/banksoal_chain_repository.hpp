/*
 * Declares the factory for the chain repository, returned as its domain interface.
 */
#pragma once

#include <memory>

#include "domain/banksoal_chain.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::BanksoalChainRepository> NewBanksoalChain(
    std::shared_ptr<component::Pool> pool);

}  // namespace repository
