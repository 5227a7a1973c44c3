/*
 * Declares the factory that gives the settings table's repository as its domain interface.
 */
#pragma once

#include <memory>

#include "domain/setting.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::SettingRepository> NewSetting(std::shared_ptr<component::Pool> pool);

}  // namespace repository
