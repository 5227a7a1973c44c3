#pragma once

// JSON in and out of described records (BOOST_DESCRIBE_STRUCT): a record is
// declared once and its description drives reading, writing, validation and
// row mapping. Keys are the member names, written in declared order.
//
// Reading is lenient: unknown keys are ignored, a missing or null key leaves
// the member as the record's default, a value of the wrong kind fails with
// its path ("user.role: expected string, got number"). Boost.JSON stays out
// of this header: the templates walk parsed values through the small opaque
// accessors below, so a record header costs little to include.

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/base/result.hpp"
#include "internal/util/timefmt.hpp"

namespace boost::json {
class value;
}

namespace util {
using base::NullTime;
}  // namespace util

namespace util::json {

using Value = boost::json::value;

template <typename T>
inline constexpr bool kDescribed = boost::describe::has_describe_members<T>::value;

template <typename T, typename F>
void ForEachMember(F&& f) {
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(f);
}

// Any JSON value kept as its text: read as written, written as held.
struct Raw {
    std::string text;
};

// Where a value sits in its document; spelled out only when an error names it.
struct Path {
    const Path* parent = nullptr;
    std::string_view key;  // a member; empty for an array element
    std::size_t index = 0;
    std::string Text() const;
};

// Opaque access to parsed values (json.cpp).
const Value* Member(const Value& v, std::string_view key);  // nullptr when missing or null
bool IsNull(const Value& v);
bool IsObject(const Value& v);
bool IsArray(const Value& v);
std::size_t ArraySize(const Value& v);
const Value& ArrayAt(const Value& v, std::size_t i);
std::size_t ObjectSize(const Value& v);
std::string_view ObjectKey(const Value& v, std::size_t i);
const Value& ObjectAt(const Value& v, std::size_t i);
base::Status TypeError(const Path& p, const char* want, const Value& got);

base::Status ReadValue(const Value& v, const Path& p, std::string& out);
base::Status ReadValue(const Value& v, const Path& p, int& out);
base::Status ReadValue(const Value& v, const Path& p, std::int64_t& out);
base::Status ReadValue(const Value& v, const Path& p, double& out);
base::Status ReadValue(const Value& v, const Path& p, bool& out);
base::Status ReadValue(const Value& v, const Path& p, Raw& out);
base::Status ReadValue(const Value& v, const Path& p, NullTime& out);
template <typename T>
base::Status ReadValue(const Value& v, const Path& p, std::optional<T>& out);
template <typename T>
base::Status ReadValue(const Value& v, const Path& p, std::vector<T>& out);
template <typename T>
base::Status ReadValue(const Value& v, const Path& p, std::shared_ptr<const T>& out);
template <typename T>
base::Status ReadValue(const Value& v, const Path& p, std::map<std::string, T>& out);
template <typename T>
requires kDescribed<T> base::Status ReadValue(const Value& v, const Path& p, T& out);

template <typename T>
base::Status ReadValue(const Value& v, const Path& p, std::optional<T>& out) {
    out.reset();
    if (IsNull(v)) {
        return {};
    }
    T item{};
    auto st = ReadValue(v, p, item);
    if (st) {
        out = std::move(item);
    }
    return st;
}

// A shared read-only value (one decoded form shared by many readers).
template <typename T>
base::Status ReadValue(const Value& v, const Path& p, std::shared_ptr<const T>& out) {
    out.reset();
    if (IsNull(v)) {
        return {};
    }
    auto item = std::make_shared<T>();
    auto st = ReadValue(v, p, *item);
    if (st) {
        out = std::move(item);
    }
    return st;
}

template <typename T>
base::Status ReadValue(const Value& v, const Path& p, std::vector<T>& out) {
    out.clear();
    if (IsNull(v)) {
        return {};
    }
    if (!IsArray(v)) {
        return TypeError(p, "array", v);
    }
    std::size_t n = ArraySize(v);
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Path at{&p, {}, i};
        if (auto st = ReadValue(ArrayAt(v, i), at, out[i]); !st) {
            return st;
        }
    }
    return {};
}

template <typename T>
base::Status ReadValue(const Value& v, const Path& p, std::map<std::string, T>& out) {
    out.clear();
    if (IsNull(v)) {
        return {};
    }
    if (!IsObject(v)) {
        return TypeError(p, "object", v);
    }
    for (std::size_t i = 0, n = ObjectSize(v); i < n; ++i) {
        Path at{&p, ObjectKey(v, i)};
        if (auto st = ReadValue(ObjectAt(v, i), at, out[std::string(ObjectKey(v, i))]); !st) {
            return st;
        }
    }
    return {};
}

template <typename T>
requires kDescribed<T> base::Status ReadValue(const Value& v, const Path& p, T& out) {
    out = T{};
    if (IsNull(v)) {
        return {};
    }
    if (!IsObject(v)) {
        return TypeError(p, "object", v);
    }
    base::Status st;
    ForEachMember<T>([&](auto d) {
        if (!st) {
            return;
        }
        if (const Value* m = Member(v, d.name)) {
            Path at{&p, d.name};
            st = ReadValue(*m, at, out.*d.pointer);
        }
    });
    return st;
}

// Parses text into a record; an unreadable text or a wrong kind fails with
// kind kBadRequest.
base::Status ParseInto(std::string_view text, base::Status (*read)(const Value&, void*), void* out);
template <typename T>
base::Status Read(std::string_view text, T& out) {
    return ParseInto(
        text, [](const Value& v, void* o) { return ReadValue(v, Path{}, *static_cast<T*>(o)); },
        &out);
}

template <typename T>
base::Result<T> FromJson(std::string_view text) {
    T out{};
    if (auto st = Read(text, out); !st) {
        return st.error();
    }
    return out;
}

// Writing: straight into the output text, no intermediate tree.
void WriteString(std::string& out, std::string_view s);
void WriteDouble(std::string& out, double d);
inline void WriteValue(std::string& out, std::string_view s) { WriteString(out, s); }
inline void WriteValue(std::string& out, const std::string& s) { WriteString(out, s); }
inline void WriteValue(std::string& out, const char* s) { WriteString(out, s); }
void WriteValue(std::string& out, std::int64_t n);
inline void WriteValue(std::string& out, int n) { WriteValue(out, static_cast<std::int64_t>(n)); }
inline void WriteValue(std::string& out, double d) { WriteDouble(out, d); }
inline void WriteValue(std::string& out, bool b) { out += b ? "true" : "false"; }
inline void WriteValue(std::string& out, std::nullptr_t) { out += "null"; }
void WriteValue(std::string& out, const Raw& r);
void WriteValue(std::string& out, const NullTime& t);
template <typename T>
void WriteValue(std::string& out, const std::optional<T>& o);
template <typename T>
void WriteValue(std::string& out, const std::vector<T>& list);
template <typename T>
void WriteValue(std::string& out, const std::shared_ptr<const T>& p);
template <typename T>
void WriteValue(std::string& out, const std::map<std::string, T>& m);
template <typename T>
requires kDescribed<T>
void WriteValue(std::string& out, const T& r);

template <typename T>
void WriteValue(std::string& out, const std::optional<T>& o) {
    if (o) {
        WriteValue(out, *o);
    } else {
        out += "null";
    }
}

template <typename T>
void WriteValue(std::string& out, const std::shared_ptr<const T>& p) {
    if (p) {
        WriteValue(out, *p);
    } else {
        out += "null";
    }
}

template <typename T>
void WriteValue(std::string& out, const std::vector<T>& list) {
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        WriteValue(out, list[i]);
    }
    out.push_back(']');
}

template <typename T>
void WriteValue(std::string& out, const std::map<std::string, T>& m) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, v] : m) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        WriteString(out, k);
        out.push_back(':');
        WriteValue(out, v);
    }
    out.push_back('}');
}

template <typename T>
requires kDescribed<T>
void WriteValue(std::string& out, const T& r) {
    out.push_back('{');
    bool first = true;
    ForEachMember<T>([&](auto d) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        WriteString(out, d.name);
        out.push_back(':');
        WriteValue(out, r.*d.pointer);
    });
    out.push_back('}');
}

template <typename T>
std::string ToJson(const T& v) {
    std::string out;
    WriteValue(out, v);
    return out;
}

// The envelope every JSON answer shares, {"code","timestamp","message","data"}
// in that order; the caller writes the data and then closes it with '}'.
void OpenEnvelope(std::string& out, std::string_view code, std::string_view message);
template <typename T>
std::string Envelope(std::string_view code, std::string_view message, const T& data) {
    std::string out;
    OpenEnvelope(out, code, message);
    WriteValue(out, data);
    out.push_back('}');
    return out;
}

}  // namespace util::json
