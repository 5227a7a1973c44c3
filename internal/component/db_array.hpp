#pragma once

// The text of a PostgreSQL array bound as one parameter (see TextArray in
// db_session.hpp), built element by element.

#include <optional>
#include <string>

namespace component {

// Appends one element to an array text begun with "{" (a comma before all
// but the first), NULL for an empty value; the caller closes it with "}".
void AppendArrayElement(std::string& out, const std::optional<std::string>& v);

}  // namespace component
