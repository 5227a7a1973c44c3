/*
 * Declares the factory that hands its caller sole ownership of a domain::JawabanPesertaRepository
 * built on a shared pool.
 */
#pragma once

#include <memory>

#include "domain/jawaban_peserta.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::JawabanPesertaRepository> NewJawabanPeserta(
    std::shared_ptr<component::Pool> pool);

}  // namespace repository
