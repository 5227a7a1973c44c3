/*
 * Declares two factories that build services from the shared containers and return each as a
 * unique_ptr to its domain interface; the containers and config stay forward-declared, since only
 * pointers cross here.
 */
#pragma once

#include <memory>

#include "domain/ujian_peserta.hpp"

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace config {
struct Config;
}  // namespace config

namespace service {

std::unique_ptr<domain::JadwalPesertaService> NewJadwalPesertaToday(container::Repository* r,
                                                                    const config::Config* cfg);
std::unique_ptr<domain::SiswaUjianPesertaService> NewSiswaUjianPeserta(container::Repository* r,
                                                                       container::Helper* h);

}  // namespace service
