#pragma once

// The comments written beside the described records (dto/), gathered at
// build time by scripts/record_notes.py, so the API guide shows them as the
// records' and fields' descriptions.

#include <string_view>

namespace api {

// The comment of a record's member ("" for the record's own), by the
// record's name without its namespace; "" when it has none.
std::string_view RecordNote(std::string_view record, std::string_view member);

}  // namespace api
