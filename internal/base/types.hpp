#pragma once

// The small vocabulary that records in dto/ and domain/ are written in, kept
// below every other layer so those headers need nothing above them.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

using SystemTime = std::chrono::system_clock::time_point;

// A nullable timestamp column (UTC clock time). In field-name JSON (cached
// identities, backups) it is {"Time": RFC 3339, "Valid": bool}.
using NullTime = std::optional<SystemTime>;

// One rule of a described record's table: the member and its rule list, as
// in `inline constexpr base::Rule kUserReqRules[] = {{"email", "required,email"}};`.
struct Rule {
    std::string_view field;
    std::string_view rules;
};

// The data of a validation failure: the snake-case field name to its messages
// (one each here). A std::map, so the JSON members come in ascending key order.
using FieldMessage = std::map<std::string, std::vector<std::string>>;

}  // namespace base
