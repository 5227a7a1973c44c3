/*
 * Declares the factory for a domain::PesertaRepository working on a shared pool.
 */
#pragma once

#include <memory>

#include "domain/peserta.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::PesertaRepository> NewPeserta(std::shared_ptr<component::Pool> pool);

}  // namespace repository
