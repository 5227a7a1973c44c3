/*
 * Declares the factory that builds the domain's SiswaUjianRepository on a shared connection pool.
 */
#pragma once

#include <memory>

#include "domain/siswa_ujian.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::SiswaUjianRepository> NewSiswaUjian(std::shared_ptr<component::Pool> pool);

}  // namespace repository
