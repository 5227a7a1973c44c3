#pragma once

// Field-name JSON of stored records, as the trash file keeps them: member
// names as keys in declared order, a nullable text as {"String","Valid"},
// a nullable time as {"Time","Valid"} and an empty list as null.

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/util/record.hpp"

namespace util::json {

namespace field_detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace field_detail

template <typename T>
void WriteField(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        out += "{\"String\":";
        WriteValue(out, v ? std::string_view(*v) : std::string_view());
        out += v ? ",\"Valid\":true}" : ",\"Valid\":false}";
    } else if constexpr (field_detail::IsVector<T>::value) {
        if (v.empty()) {
            out += "null";
            return;
        }
        out.push_back('[');
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) {
                out.push_back(',');
            }
            WriteField(out, v[i]);
        }
        out.push_back(']');
    } else if constexpr (kDescribed<T>) {
        out.push_back('{');
        bool first = true;
        ForEachMember<T>([&](auto d) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            WriteString(out, d.name);
            out.push_back(':');
            WriteField(out, v.*d.pointer);
        });
        out.push_back('}');
    } else {
        WriteValue(out, v);
    }
}

template <typename T>
std::string FieldJson(const T& v) {
    std::string out;
    WriteField(out, v);
    return out;
}

}  // namespace util::json
