#pragma once

#include "internal/base/types.hpp"

namespace dto {

// The data of a validation failure (see base::FieldMessage).
using FieldMessage = base::FieldMessage;

// The reply of a failed validation: HTTP 412, envelope code "12", message the
// text of domain::ErrValidation(), data the FieldMessage.
inline constexpr int kValidationHttpStatus = 412;
inline constexpr const char* kValidationCode = "12";

}  // namespace dto
