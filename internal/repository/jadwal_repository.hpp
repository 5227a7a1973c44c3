/*
 * Declares factories for the schedule and schedule participant repositories, each built over the
 * shared pool.
 */
#pragma once

#include <memory>

#include "domain/jadwal.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::JadwalRepository> NewJadwal(std::shared_ptr<component::Pool> pool);
std::unique_ptr<domain::JadwalPesertaRepository> NewJadwalPeserta(
    std::shared_ptr<component::Pool> pool);

}  // namespace repository
