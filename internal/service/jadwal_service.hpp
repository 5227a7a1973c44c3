#pragma once

#include <memory>

#include "domain/jadwal.hpp"

namespace container {
struct Repository;
}

namespace service {

// Reaches the schedule, list, attempt, bank, group, event, user and
// participant repositories, the general cache and transactions.
std::unique_ptr<domain::JadwalService> NewJadwal(container::Repository* r);
std::unique_ptr<domain::JadwalPesertaMasterService> NewJadwalPesertaMaster(
    container::Repository* r);

}  // namespace service
