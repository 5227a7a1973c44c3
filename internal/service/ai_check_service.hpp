#pragma once

#include <memory>

#include "container/container.hpp"
#include "internal/config/config.hpp"

namespace domain {
class AiCheckRepository;
class AiCheckService;
}  // namespace domain

namespace service {

// The AI check of the correction screen; answers and questions are read
// through the given repositories, which outlive the service like cfg.
std::unique_ptr<domain::AiCheckService> NewAiCheck(domain::AiCheckRepository* answers,
                                                   container::Repository* r,
                                                   const config::Config* cfg);

}  // namespace service
