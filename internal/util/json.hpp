#pragma once

// JSON trees over Boost.JSON: parsing and writing. Records go through
// record.hpp instead. Include only where a tree is built or read: Boost.JSON is
// heavy for a header that everything sees.

#include <boost/json.hpp>
#include <string>
#include <string_view>

#include "internal/base/result.hpp"

namespace util::json {

namespace bj = boost::json;

// Compact JSON with keys in insertion order, doubles in shortest form and
// <, >, &, U+2028, U+2029 escaped as \u003c etc., so stored JSON matches the
// form the clients and stored files expect.
std::string Write(const bj::value& v);

// Parses text; an error names the offset that failed.
base::Result<bj::value> Parse(std::string_view text);

// The value's kind name as the reader's errors spell it.
const char* KindName(const bj::value& v);

}  // namespace util::json
