/*
 * Declares the factory that builds a device service over the repository container.
 */
#pragma once

#include <memory>

#include "domain/device.hpp"

namespace container {
struct Repository;
}

namespace service {

std::unique_ptr<domain::DeviceService> NewDevice(container::Repository* r);

}  // namespace service
