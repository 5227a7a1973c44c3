#pragma once

#include <charconv>
#include <string>
#include <vector>

#include "internal/http/web.hpp"

namespace api {

// A decimal query parameter: fallback when absent, 0 when it does not read
// as a whole number.
inline int QueryInt(const web::Request& req, std::string_view name, int fallback) {
    if (!req.HasQuery(name)) {
        return fallback;
    }
    std::string text = req.Query(name);
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    return v;
}

// A list of the one value, or none for an empty one.
inline std::vector<std::string> OneOrNone(std::string value) {
    if (value.empty()) {
        return {};
    }
    return {std::move(value)};
}

}  // namespace api
