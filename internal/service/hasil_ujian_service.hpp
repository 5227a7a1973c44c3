#pragma once

#include <memory>

#include "domain/hasil_ujian.hpp"

namespace config {
struct Config;
}
namespace container {
struct Helper;
struct Repository;
}  // namespace container

namespace service {

std::unique_ptr<domain::HasilUjianService> NewHasilUjian(container::Repository* r,
                                                         container::Helper* h,
                                                         const config::Config* cfg);
std::unique_ptr<domain::HasilUjianPesertaService> NewHasilUjianPeserta(container::Repository* r);

}  // namespace service
