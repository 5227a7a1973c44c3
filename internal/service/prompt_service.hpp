#pragma once

#include <memory>

#include "container/container.hpp"
#include "internal/config/config.hpp"

namespace domain {
class PromptService;
}

namespace service {

// The provider clients are built from cfg's AI section; cfg and r outlive the
// service.
std::unique_ptr<domain::PromptService> NewPrompt(container::Repository* r,
                                                 const config::Config* cfg);

}  // namespace service
