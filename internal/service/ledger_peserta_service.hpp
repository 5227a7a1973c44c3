#pragma once

#include <memory>

#include "domain/ledger_peserta.hpp"

namespace config {
struct Config;
}  // namespace config

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

// Reaches GroupRepository, JurusanRepository, PesertaRepository,
// EventRepository, JadwalRepository, BanksoalRepository, MatpelRepository,
// HasilUjianRepository and StorageHelper; workbooks go under cfg's storage
// folder.
std::unique_ptr<domain::LedgerPesertaService> NewLedgerPeserta(container::Repository* r,
                                                               container::Helper* h,
                                                               const config::Config* cfg);

}  // namespace service
