#pragma once

// The API guide's examples: real replies of the HTTP tests, kept in
// docs/api-examples.json (scripts/api_examples.py harvests them) and built
// into the server as text.

#include <string_view>

namespace api {

// {"METHOD /path": {"status": reply body}} as JSON text.
std::string_view ApiExamples();

}  // namespace api
