#pragma once

// What the API guide says of the described records' members beyond their
// types and their comments: a description and, where a member's text has one,
// its format; the values a member holds to, taken from the registries.

#include <boost/json.hpp>
#include <string_view>

namespace api {

struct Word {
    std::string_view about;
    std::string_view format = {};  // a JSON Schema format; "" for none
};

// record: the record's name without namespace or template arguments; member
// "" for the record itself. The word written for "record.member", else
// nullptr.
const Word* RecordWord(std::string_view record, std::string_view member);

// The word of a member name in any record that has no word of its own for
// it; nullptr for none.
const Word* MemberWord(std::string_view member);

// The values the member holds to, from the registries; empty when any value
// of its type may come.
boost::json::array KnownValues(std::string_view record, std::string_view member);

}  // namespace api
