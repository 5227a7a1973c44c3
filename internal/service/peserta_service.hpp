#pragma once

#include <memory>

#include "domain/peserta.hpp"

namespace config {
struct Config;
}
namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

std::unique_ptr<domain::PesertaService> NewPeserta(container::Repository* r,
                                                   container::Helper* h,
                                                   const config::Config* cfg);

}  // namespace service
