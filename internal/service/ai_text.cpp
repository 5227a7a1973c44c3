/*
 * Helpers for talking to AI providers: copying their settings out of the configuration, taking a
 * code fence off a reply, and making Base64 URL-safe.
 */
#include "internal/service/ai_text.hpp"

#include "internal/util/cipher.hpp"

namespace service {

component::AiSettings AiSettingsOf(const config::Config& cfg) {
    component::AiSettings s;
    s.model = cfg.OpenAI.Model;
    s.access_key = cfg.OpenAI.AccessKey;
    s.openai_base_url = cfg.OpenAI.BaseURL;
    s.gemini_base_url = cfg.OpenAI.GeminiBaseURL;
    return s;
}

// The result is a view into reply, so it is valid only as long as the text behind it.
std::string_view UnwrapCodeFence(std::string_view reply) {
    auto trim = [](std::string_view s) {
        while (!s.empty() &&
               std::string_view(" \t\r\n").find(s.front()) != std::string_view::npos) {
            s.remove_prefix(1);
        }
        while (!s.empty() && std::string_view(" \t\r\n").find(s.back()) != std::string_view::npos) {
            s.remove_suffix(1);
        }
        return s;
    };
    std::string_view s = trim(reply);
    // Six characters are the least that hold two separate fences; five backticks would count the
    // middle one twice.
    if (s.size() < 6 || s.substr(0, 3) != "```" || s.substr(s.size() - 3) != "```") {
        return reply;
    }
    s.remove_suffix(3);
    auto nl = s.find('\n');
    // A fence on a single line has no line break to end its language word, so the reply stays
    // whole.
    if (nl == std::string_view::npos) {
        return reply;
    }
    // The language word after the opening fence goes with it.
    return trim(s.substr(nl + 1));
}

std::string Base64Url(std::string_view bytes) {
    std::string s = util::Base64Encode(bytes);
    for (char& c : s) {
        if (c == '+') {
            c = '-';
        } else if (c == '/') {
            c = '_';
        }
    }
    return s;
}

}  // namespace service
