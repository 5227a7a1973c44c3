#pragma once

#include <map>
#include <string>
#include <vector>

namespace dto {

// The data of a validation failure: the snake-case field name to its messages
// (one each here). A std::map, so the JSON members come in ascending key order.
using FieldMessage = std::map<std::string, std::vector<std::string>>;

// The reply of a failed validation: HTTP 412, envelope code "12", message the
// text of domain::ErrValidation(), data the FieldMessage.
inline constexpr int kValidationHttpStatus = 412;
inline constexpr const char* kValidationCode = "12";

}  // namespace dto
