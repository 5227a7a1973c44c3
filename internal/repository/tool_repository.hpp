#pragma once

#include <memory>
#include <string>

#include "domain/tool.hpp"
#include "internal/component/database.hpp"

namespace repository {

// key is the column cipher's key; the tool texts are deciphered whatever the
// switch of the question cipher.
std::unique_ptr<domain::ToolRepository> NewTool(std::shared_ptr<component::Pool> pool,
                                                std::string key);

}  // namespace repository
