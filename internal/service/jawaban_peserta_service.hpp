/*
 * Declares a factory that hands out a domain::JawabanPesertaService behind its interface; the
 * container and config types are only forward-declared, so includers need not pull in their
 * definitions.
 */
#pragma once

#include <memory>

#include "domain/jawaban_peserta.hpp"

namespace config {
struct Config;
}
namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

std::unique_ptr<domain::JawabanPesertaService> NewJawabanPeserta(container::Repository* r,
                                                                 container::Helper* h,
                                                                 const config::Config* cfg);

}  // namespace service
