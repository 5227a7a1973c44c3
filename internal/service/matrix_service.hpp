#pragma once

#include <memory>

#include "domain/matrix.hpp"
#include "internal/config/config.hpp"

namespace container {
struct Repository;
}

namespace service {

std::unique_ptr<domain::MatrixService> NewMatrix(container::Repository* r);
std::unique_ptr<domain::EcosystemService> NewEcosystem(container::Repository* r,
                                                       const config::Config* c);

// The storage check itself: the first required folder that is missing, or "".
std::string MissingStorageFolder(const std::string& storage_path);

}  // namespace service
