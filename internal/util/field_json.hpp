/*
 * Converts records to and from JSON by a compile-time choice on the type: optional text, vector,
 * described record, or anything else, which goes to WriteValue or ReadValue. WriteField and
 * ReadField call themselves for list elements and record members, so nested records need no code
 * of their own. FieldJson and FromFieldJson wrap them for whole texts. Reading hands down a chain
 * of Path nodes that tells errors where they arose, and the first error is the one returned.
 */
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
        // An absent text is written as an empty view, so that both keys appear in either case.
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

// Reads what WriteField writes; other keys are ignored and a missing one
// leaves the member as the record's default.
template <typename T>
base::Status ReadField(const Value& v, const Path& p, T& out) {
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        out.reset();
        if (IsNull(v)) {
            return {};
        }
        if (!IsObject(v)) {
            return TypeError(p, "object", v);
        }
        bool valid = false;
        std::string text;
        if (const Value* m = Member(v, "Valid")) {
            Path at{&p, "Valid"};
            if (auto st = ReadValue(*m, at, valid); !st) {
                return st;
            }
        }
        if (const Value* m = Member(v, "String")) {
            Path at{&p, "String"};
            if (auto st = ReadValue(*m, at, text); !st) {
                return st;
            }
        }
        // "Valid" alone decides: {"String":"x","Valid":false} reads as no text, while
        // {"Valid":true} reads as a text that is present but empty.
        if (valid) {
            out = std::move(text);
        }
        return {};
    } else if constexpr (field_detail::IsVector<T>::value) {
        out.clear();
        if (IsNull(v)) {
            return {};
        }
        if (!IsArray(v)) {
            return TypeError(p, "array", v);
        }
        const std::size_t n = ArraySize(v);
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The node lives in this stack frame and points to the caller's node, so it is good
            // only while the nested read runs.
            Path at{&p, {}, i};
            if (auto st = ReadField(ArrayAt(v, i), at, out[i]); !st) {
                return st;
            }
        }
        return {};
    } else if constexpr (kDescribed<T>) {
        // Old contents go first, so a null or a missing key leaves defaults and not values from an
        // earlier read.
        out = T{};
        if (IsNull(v)) {
            return {};
        }
        if (!IsObject(v)) {
            return TypeError(p, "object", v);
        }
        base::Status st;
        ForEachMember<T>([&](auto d) {
            // The visitor has no way to stop the walk, so after a failure the remaining members
            // are passed over. Without this test a later success would overwrite the error.
            if (!st) {
                return;
            }
            if (const Value* m = Member(v, d.name)) {
                Path at{&p, d.name};
                st = ReadField(*m, at, out.*d.pointer);
            }
        });
        return st;
    } else {
        return ReadValue(v, p, out);
    }
}

template <typename T>
base::Result<T> FromFieldJson(std::string_view text) {
    T out{};
    // The callback captures nothing and gets the record through the void pointer. On failure the
    // partly filled record is dropped and only the error is returned.
    auto st = ParseInto(
        text, [](const Value& v, void* o) { return ReadField(v, Path{}, *static_cast<T*>(o)); },
        &out);
    if (!st) {
        return st.error();
    }
    return out;
}

}  // namespace util::json
