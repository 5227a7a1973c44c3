/*
 * Declares the factory that gives the shortcuts table's repository as its domain interface.
 */
#pragma once

#include <memory>

#include "domain/shortcut.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::ShortcutRepository> NewShortcut(std::shared_ptr<component::Pool> pool);

}  // namespace repository
