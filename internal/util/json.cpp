#include "internal/util/json.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace util::json {

namespace {

void WriteString(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '<':
            case '>':
            case '&':
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
                continue;
            default: break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
            continue;
        }
        // U+2028 and U+2029 break JavaScript string literals.
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    out.push_back('"');
}

// Shortest round-trip digits; plain notation unless the exponent is below -6
// or at least 21, and then a short exponent ("1e-07" becomes "1e-7").
void WriteDouble(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    double a = std::fabs(d);
    char buf[64];
    std::to_chars_result r;
    if (a != 0 && (a < 1e-6 || a >= 1e21)) {
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        std::string s(buf, r.ptr);
        auto e = s.find('e');
        if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0') {
            s.erase(e + 2, 1);
        }
        out += s;
        return;
    }
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

void WriteValue(std::string& out, const bj::value& v) {
    switch (v.kind()) {
        case bj::kind::null: out += "null"; break;
        case bj::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
        case bj::kind::int64: out += std::to_string(v.get_int64()); break;
        case bj::kind::uint64: out += std::to_string(v.get_uint64()); break;
        case bj::kind::double_: WriteDouble(out, v.get_double()); break;
        case bj::kind::string: WriteString(out, v.get_string()); break;
        case bj::kind::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : v.get_array()) {
                if (!first) {
                    out.push_back(',');
                }
                first = false;
                WriteValue(out, e);
            }
            out.push_back(']');
            break;
        }
        case bj::kind::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& kv : v.get_object()) {
                if (!first) {
                    out.push_back(',');
                }
                first = false;
                WriteString(out, kv.key());
                out.push_back(':');
                WriteValue(out, kv.value());
            }
            out.push_back('}');
            break;
        }
    }
}

domain::Status TypeError(const std::string& path, const char* want, const bj::value& got) {
    return domain::Fail({domain::Error::Kind::kBadRequest,
                         fmt::format("{}: expected {}, got {}", path, want, KindName(got))});
}

}  // namespace

const char* KindName(const bj::value& v) {
    switch (v.kind()) {
        case bj::kind::null: return "null";
        case bj::kind::bool_: return "bool";
        case bj::kind::int64:
        case bj::kind::uint64:
        case bj::kind::double_: return "number";
        case bj::kind::string: return "string";
        case bj::kind::array: return "array";
        case bj::kind::object: return "object";
    }
    return "unknown";
}

std::string Write(const bj::value& v) {
    std::string out;
    out.reserve(256);
    WriteValue(out, v);
    return out;
}

domain::Result<bj::value> Parse(std::string_view text) {
    boost::system::error_code ec;
    bj::value v = bj::parse(text, ec);
    if (ec) {
        return domain::Fail({domain::Error::Kind::kBadRequest, ec.message()});
    }
    return v;
}

const bj::value* Reader::Find(std::string_view key) const {
    if (!v_->is_object()) {
        return nullptr;
    }
    const auto* p = v_->get_object().if_contains(key);
    if (p == nullptr || p->is_null()) {
        return nullptr;
    }
    return p;
}

bool Reader::Absent(std::string_view key) const { return Find(key) == nullptr; }

std::string Reader::PathOf(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

domain::Status Reader::Get(std::string_view key, std::string& out) const {
    const auto* p = Find(key);
    if (p == nullptr) {
        out.clear();
        return domain::Ok();
    }
    if (!p->is_string()) {
        return TypeError(PathOf(key), "string", *p);
    }
    out = std::string(p->get_string());
    return domain::Ok();
}

namespace {
template <typename T>
domain::Status GetNumber(const bj::value* p, const std::string& path, T& out) {
    if (p == nullptr) {
        out = 0;
        return domain::Ok();
    }
    if (p->is_int64()) {
        out = static_cast<T>(p->get_int64());
    } else if (p->is_uint64()) {
        out = static_cast<T>(p->get_uint64());
    } else if (p->is_double()) {
        double d = p->get_double();
        if constexpr (std::is_integral_v<T>) {
            if (d != std::floor(d)) {
                return TypeError(path, "integer", *p);
            }
        }
        out = static_cast<T>(d);
    } else {
        return TypeError(path, "number", *p);
    }
    return domain::Ok();
}
}  // namespace

domain::Status Reader::Get(std::string_view key, int& out) const {
    return GetNumber(Find(key), PathOf(key), out);
}
domain::Status Reader::Get(std::string_view key, std::int64_t& out) const {
    return GetNumber(Find(key), PathOf(key), out);
}
domain::Status Reader::Get(std::string_view key, double& out) const {
    return GetNumber(Find(key), PathOf(key), out);
}

domain::Status Reader::Get(std::string_view key, bool& out) const {
    const auto* p = Find(key);
    if (p == nullptr) {
        out = false;
        return domain::Ok();
    }
    if (!p->is_bool()) {
        return TypeError(PathOf(key), "bool", *p);
    }
    out = p->get_bool();
    return domain::Ok();
}

domain::Status Reader::Get(std::string_view key, std::vector<std::string>& out) const {
    std::optional<std::vector<std::string>> o;
    auto st = Get(key, o);
    out = o ? std::move(*o) : std::vector<std::string>{};
    return st;
}

domain::Status Reader::Get(std::string_view key,
                           std::optional<std::vector<std::string>>& out) const {
    out.reset();
    const auto* p = Find(key);
    if (p == nullptr) {
        return domain::Ok();
    }
    if (!p->is_array()) {
        return TypeError(PathOf(key), "array", *p);
    }
    std::vector<std::string> items;
    std::size_t i = 0;
    for (const auto& e : p->get_array()) {
        if (!e.is_string()) {
            return TypeError(fmt::format("{}[{}]", PathOf(key), i), "string", e);
        }
        items.emplace_back(e.get_string());
        ++i;
    }
    out = std::move(items);
    return domain::Ok();
}

domain::Status Reader::Get(std::string_view key, std::vector<int>& out) const {
    out.clear();
    const auto* p = Find(key);
    if (p == nullptr) {
        return domain::Ok();
    }
    if (!p->is_array()) {
        return TypeError(PathOf(key), "array", *p);
    }
    std::size_t i = 0;
    for (const auto& e : p->get_array()) {
        int n = 0;
        auto st = GetNumber(&e, fmt::format("{}[{}]", PathOf(key), i), n);
        if (!st) {
            return st;
        }
        out.push_back(n);
        ++i;
    }
    return domain::Ok();
}

domain::Status Reader::Get(std::string_view key, std::optional<std::string>& out) const {
    out.reset();
    const auto* p = Find(key);
    if (p == nullptr) {
        return domain::Ok();
    }
    if (!p->is_string()) {
        return TypeError(PathOf(key), "string", *p);
    }
    out = std::string(p->get_string());
    return domain::Ok();
}

domain::Status Reader::Get(std::string_view key, std::optional<std::int64_t>& out) const {
    out.reset();
    const auto* p = Find(key);
    if (p == nullptr) {
        return domain::Ok();
    }
    std::int64_t n = 0;
    auto st = GetNumber(p, PathOf(key), n);
    if (st) {
        out = n;
    }
    return st;
}

domain::Status Reader::Get(std::string_view key, std::map<std::string, bool>& out) const {
    out.clear();
    const auto* p = Find(key);
    if (p == nullptr) {
        return domain::Ok();
    }
    if (!p->is_object()) {
        return TypeError(PathOf(key), "object", *p);
    }
    for (const auto& kv : p->get_object()) {
        if (!kv.value().is_bool()) {
            return TypeError(PathOf(key) + "." + std::string(kv.key()), "bool", kv.value());
        }
        out[std::string(kv.key())] = kv.value().get_bool();
    }
    return domain::Ok();
}

}  // namespace util::json
