#pragma once

#include <charconv>
#include <string>
#include <vector>

#include "dto/pagination.hpp"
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

// How a list reads `page` and `perPage` that are not plain whole numbers.
// Each list keeps the answers its Part gives it; every rule takes 1 and 35
// when the parameter is absent and 0 for text that is not a number.
enum class PageRule {
    kZero,           // anything else that does not read as an int is 0 (most lists)
    kEmptyAsAbsent,  // an empty value takes the default too (results, ledger)
    kClamp,          // a number too large either way is the nearest int limit (bank summary)
};

// The page a list asks for, from its `page` and `perPage` query parameters.
dto::PaginationReq QueryPage(const web::Request& req, PageRule rule = PageRule::kZero);

// A list of the one value, or none for an empty one.
inline std::vector<std::string> OneOrNone(std::string value) {
    if (value.empty()) {
        return {};
    }
    return {std::move(value)};
}

}  // namespace api
