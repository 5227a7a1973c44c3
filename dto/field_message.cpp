/*
 * Turns validation messages into a JSON object of arrays: two messages on name give {"name":
 * ["m1", "m2"]}, and empty input gives {}.
 */
#include "dto/field_message.hpp"

#include <boost/json.hpp>

namespace dto {

boost::json::value FieldMessageJson(const FieldMessage& fields) {
    boost::json::object obj;
    for (const auto& [key, messages] : fields) {
        boost::json::array list;
        for (const auto& m : messages) {
            list.emplace_back(m);
        }
        obj.emplace(key, std::move(list));
    }
    return obj;
}

}  // namespace dto
