/*
 * Offers the factory for the database-backed store of devices and their bindings.
 */
#pragma once

#include <memory>

#include "domain/device.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::DeviceRepository> NewDevice(std::shared_ptr<component::Pool> pool);

}  // namespace repository
