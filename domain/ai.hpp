#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/error.hpp"
#include "internal/base/ctx.hpp"

namespace domain {

// One message of a chat with the model: role "system", "user" or "assistant"
// (Gemini contents: "user" or "model") and its text.
struct AiMessage {
    std::string role, text;
};

// An OpenAI-compatible chat-completion service (OpenAI, DeepSeek or a site's
// own compatible server).
class AiChatClient {
public:
    struct Completion {
        std::string text;  // the first choice's message
        int choices = 0;
    };
    // What the first choice of one streamed chunk carries. A field the chunk
    // leaves out, or sends as null, is absent.
    struct Delta {
        std::optional<std::string> content;  // a piece of the reply's text
        std::optional<std::string> refusal;  // a piece of a refusal
        bool tool_call = false;
    };
    // Called with every chunk that has a choice, as it arrives; false ends
    // the call (the listener has gone).
    using OnDelta = std::function<bool(const Delta& delta)>;

    virtual ~AiChatClient() = default;
    virtual Result<Completion> Chat(const base::Ctx& ctx,
                                    const std::vector<AiMessage>& messages) = 0;
    // The text pieces of the first choice joined; a refusal is not part of it.
    virtual Result<std::string> ChatStream(const base::Ctx& ctx,
                                           const std::vector<AiMessage>& messages,
                                           const OnDelta& on_delta) = 0;
};

// Google's Gemini content generation.
class GeminiClient {
public:
    struct Options {
        std::string system_instruction;
        std::string response_mime_type;  // "application/json" with a schema
        std::string response_schema;     // JSON text of the schema; empty: none
    };
    virtual ~GeminiClient() = default;
    // The text parts of the first candidate joined in order, "" when there is
    // no candidate.
    virtual Result<std::string> Generate(const base::Ctx& ctx,
                                         const std::vector<AiMessage>& contents,
                                         const Options* options) = 0;
};

// The provider family of a model name: Gemini for names beginning exactly with
// "gemini", the OpenAI-compatible service for every other.
inline bool IsGeminiModel(std::string_view model) { return model.substr(0, 6) == "gemini"; }

}  // namespace domain
