/*
 * Reads the "page" and "perPage" query parameters under one of three rules for values that are not
 * plain whole numbers. QueryPage applies the same rule to both through PageInt, which picks
 * between QueryInt and ClampedInt.
 */
#include "internal/api/query.hpp"

#include <limits>

namespace api {

namespace {

// Fallback when absent, 0 when it does not read as a whole number, and the
// nearest limit when it is too large either way.
int ClampedInt(const web::Request& req, std::string_view name, int fallback) {
    if (!req.HasQuery(name)) {
        return fallback;
    }
    const std::string text = req.Query(name);
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Tested before the range error because from_chars consumes all the digits even when they
    // overflow: a long run of digits ending in "x" is 0, not a limit.
    if (end != text.data() + text.size()) {
        return 0;
    }
    if (ec == std::errc::result_out_of_range) {
        // On overflow v is left untouched, so the sign has to come from the text.
        return text.front() == '-' ? std::numeric_limits<int>::min()
                                   : std::numeric_limits<int>::max();
    }
    // An empty value lands here, since its end equals its start.
    if (ec != std::errc()) {
        return 0;
    }
    // Fits long long but not int: 3000000000 becomes 2147483647.
    if (v > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (v < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(v);
}

int PageInt(const web::Request& req, std::string_view name, int fallback, PageRule rule) {
    switch (rule) {
        case PageRule::kEmptyAsAbsent:
            if (req.Query(name).empty()) {
                return fallback;
            }
            return QueryInt(req, name, fallback);
        case PageRule::kClamp:
            return ClampedInt(req, name, fallback);
        case PageRule::kZero:
            break;
    }
    return QueryInt(req, name, fallback);
}

}  // namespace

dto::PaginationReq QueryPage(const web::Request& req, PageRule rule) {
    dto::PaginationReq page;
    page.page = PageInt(req, "page", 1, rule);
    page.perPage = PageInt(req, "perPage", 35, rule);
    return page;
}

}  // namespace api
