#pragma once

#include <string>
#include <string_view>

#include "internal/component/ai_client.hpp"
#include "internal/config/config.hpp"

namespace service {

// The provider clients' settings from the configuration.
component::AiSettings AiSettingsOf(const config::Config& cfg);

// The JSON inside a reply that a model wrapped in a code fence ("```json
// ... ```") although asked not to; any other text unchanged.
std::string_view UnwrapCodeFence(std::string_view reply);

// Base64 with the URL-safe alphabet, padded.
std::string Base64Url(std::string_view bytes);

}  // namespace service
