/*
 * Declares the factory that hands out a domain::JurusanService behind its interface.
 */
#pragma once

#include <memory>

#include "domain/jurusan.hpp"

namespace container {
struct Repository;
}

namespace service {

std::unique_ptr<domain::JurusanService> NewJurusan(container::Repository* r);

}  // namespace service
