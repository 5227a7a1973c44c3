#pragma once

#include <memory>

#include "domain/storage.hpp"
#include "internal/config/config.hpp"

namespace helper {

// The storage helper over the configuration's SERVER_ASSET_URL and STORAGE_PATH.
std::unique_ptr<domain::StorageHelper> NewStorage(const config::Config& cfg);

}  // namespace helper
