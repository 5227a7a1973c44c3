#pragma once

#include <memory>

#include "domain/soal.hpp"
#include "internal/component/database.hpp"
#include "internal/config/config.hpp"

namespace repository {

// db gives the column cipher's switch and key.
std::unique_ptr<domain::SoalRepository> NewSoal(std::shared_ptr<component::Pool> pool,
                                                const config::Config::DatabasePart& db);

}  // namespace repository
