#pragma once

#include <memory>

#include "domain/siswa_ujian.hpp"

namespace container {
struct Repository;
}

namespace service {

std::unique_ptr<domain::SiswaUjianService> NewSiswaUjian(container::Repository* r);

}  // namespace service
