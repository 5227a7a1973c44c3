/*
 * Declares the factory for a domain::JurusanRepository working on a shared pool.
 */
#pragma once

#include <memory>

#include "domain/jurusan.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::JurusanRepository> NewJurusan(std::shared_ptr<component::Pool> pool);

}  // namespace repository
