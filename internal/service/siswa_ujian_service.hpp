/*
 * Declares the factory for the exam attempt service; forward declarations spare includers the
 * container header.
 */
#pragma once

#include <memory>

#include "domain/siswa_ujian.hpp"

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

std::unique_ptr<domain::SiswaUjianService> NewSiswaUjian(container::Repository* r,
                                                         container::Helper* h);

}  // namespace service
