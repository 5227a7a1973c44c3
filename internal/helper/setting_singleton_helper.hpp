#pragma once

#include <memory>

#include "domain/setting.hpp"

namespace container {
struct Repository;
}

namespace helper {

// The settings cache over SettingRepository and the general cache of r.
std::unique_ptr<domain::SettingSingletonHelper> NewSettingSingleton(container::Repository* r);

}  // namespace helper
