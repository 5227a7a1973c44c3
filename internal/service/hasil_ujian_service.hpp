/*
 * Declares two factory functions that build services over one repository container, the caller
 * owning each result.
 */
#pragma once

#include <memory>

#include "domain/hasil_ujian.hpp"

namespace container {
struct Repository;
}

namespace service {

std::unique_ptr<domain::HasilUjianService> NewHasilUjian(container::Repository* r);
std::unique_ptr<domain::HasilUjianPesertaService> NewHasilUjianPeserta(container::Repository* r);

}  // namespace service
