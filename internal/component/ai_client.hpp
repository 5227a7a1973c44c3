#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "domain/ai.hpp"

namespace component {

// Where the provider clients go and how long a call may take. The access key
// is handed over here, never through the process environment, and is never
// part of an error text.
struct AiSettings {
    std::string model;
    std::string access_key;
    std::string openai_base_url;  // ".../v1/" of an OpenAI-compatible service
    std::string gemini_base_url;  // ".../v1beta/"
    std::chrono::milliseconds connect_limit{std::chrono::seconds(10)};
    std::chrono::milliseconds call_limit{std::chrono::seconds(120)};
    std::chrono::milliseconds stream_limit{std::chrono::seconds(300)};
};

std::unique_ptr<domain::AiChatClient> NewAiChatClient(AiSettings settings);
std::unique_ptr<domain::GeminiClient> NewGeminiClient(AiSettings settings);

}  // namespace component
