/*
 * Reads JSON text into Boost.JSON trees and typed values, and writes both back as compact text.
 * ParseInto parses and hands the tree to a reader, which can pull fields out through the ReadValue
 * overloads; a Path goes along so that a type error can name the spot. Writing appends to the
 * caller's string, from a tree through WriteTree or from single values through WriteValue, with
 * WriteString doing the escaping for both. ParseInto, WriteString and the Raw writer pass texts of
 * kLargeText bytes or more to base::Blocking.
 */
#include "internal/util/json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "internal/base/errors.hpp"
#include "internal/base/fiber.hpp"
#include "internal/util/record.hpp"

namespace util::json {

namespace {
// Bytes that are written as they are: everything but quote, backslash,
// control characters, <, >, & and the lead byte of U+2028/U+2029.
constexpr bool Plain(unsigned char c) {
    // 0xE2 also starts many ordinary characters, such as the euro sign (E2 82 AC). It only ends
    // the run here, so that the writer can look at the two bytes behind it.
    return c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&' && c != 0xE2;
}
}  // namespace

namespace {

// From this size a text is read or escaped off the network thread.
constexpr std::size_t kLargeText = 256 * 1024;

// Alternates between copying a run of plain bytes and handling the one byte that stopped it. Bytes
// from 0x80 up are copied without a check, so the output is valid UTF-8 only if s is. The reserve
// covers s and its quotes; escapes may still grow the string.
void WriteStringHere(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + s.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Runs of plain bytes go in one append.
        std::size_t run = i;
        while (run < s.size() && Plain(static_cast<unsigned char>(s[run]))) {
            ++run;
        }
        if (run > i) {
            out.append(s.data() + i, run - i);
            i = run;
            // The text ended in plain bytes, so there is no byte at i left to handle.
            if (i == s.size()) {
                break;
            }
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                // This continues the for loop, whose ++i steps over the escaped byte; a break
                // would only leave the switch and reach the tests below it.
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '<':
            case '>':
            case '&':
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
                continue;
            default:
                break;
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
            // Together with the loop's own step this passes all three bytes of the character.
            i += 2;
            continue;
        }
        // Only a 0xE2 that starts some other character, or is cut short, gets here; the bytes
        // after it are taken up by the next round.
        out.push_back(static_cast<char>(c));
    }
    out.push_back('"');
}

}  // namespace

void WriteString(std::string& out, std::string_view s) {
    // A text of some hundreds of KiB (a support's file, a data-URI image)
    // takes milliseconds to escape: from a fiber that is done on the pool.
    if (s.size() >= kLargeText) {
        // The lambda refers to out and s in place, so both must stay alive and untouched by others
        // until the call is done.
        base::Blocking([&] { WriteStringHere(out, s); });
        return;
    }
    WriteStringHere(out, s);
}

// Shortest round-trip digits; plain notation unless the exponent is below -6
// or at least 21, and then a short exponent ("1e-07" becomes "1e-7").
void WriteDouble(std::string& out, double d) {
    // JSON has no spelling for NaN or the infinities.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    double a = std::fabs(d);
    char buf[64];
    std::to_chars_result r;
    // Zero is tested for first, as it is below 1e-6 and would otherwise be written with an
    // exponent.
    if (a != 0 && (a < 1e-6 || a >= 1e21)) {
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        std::string s(buf, r.ptr);
        auto e = s.find('e');
        // to_chars writes a sign and at least two exponent digits, so s[e + 2] is the first digit.
        // In "1e-07" it is '0' and goes; in "1e+21" it is '2' and stays.
        if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0') {
            s.erase(e + 2, 1);
        }
        out += s;
        return;
    }
    // Below 1e21 there are at most 21 digits before the point, and from 1e-6 up few zeros after
    // it, so 64 bytes are enough.
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

namespace {

// Calls itself for each element and member, so the stack depth follows the nesting of the tree.
// Keys are escaped by the same WriteString as values.
void WriteTree(std::string& out, const bj::value& v) {
    switch (v.kind()) {
        case bj::kind::null:
            out += "null";
            break;
        case bj::kind::bool_:
            out += v.get_bool() ? "true" : "false";
            break;
        case bj::kind::int64:
            out += std::to_string(v.get_int64());
            break;
        case bj::kind::uint64:
            out += std::to_string(v.get_uint64());
            break;
        case bj::kind::double_:
            WriteDouble(out, v.get_double());
            break;
        case bj::kind::string:
            WriteString(out, v.get_string());
            break;
        case bj::kind::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : v.get_array()) {
                if (!first) {
                    out.push_back(',');
                }
                first = false;
                WriteTree(out, e);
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
                WriteTree(out, kv.value());
            }
            out.push_back('}');
            break;
        }
    }
}

base::Status TextTypeError(const std::string& path, const char* want, const bj::value& got) {
    return base::ErrJsonType(path, want, KindName(got));
}

}  // namespace

const char* KindName(const bj::value& v) {
    switch (v.kind()) {
        case bj::kind::null:
            return "null";
        case bj::kind::bool_:
            return "bool";
        case bj::kind::int64:
        case bj::kind::uint64:
        case bj::kind::double_:
            return "number";
        case bj::kind::string:
            return "string";
        case bj::kind::array:
            return "array";
        case bj::kind::object:
            return "object";
    }
    return "unknown";
}

std::string Write(const bj::value& v) {
    std::string out;
    out.reserve(256);
    WriteTree(out, v);
    return out;
}

base::Result<bj::value> Parse(std::string_view text) {
    boost::system::error_code ec;
    bj::value v = bj::parse(text, ec);
    if (ec) {
        return base::Error{base::Error::Kind::kBadRequest, ec.message()};
    }
    return v;
}

namespace {
// A null pointer stands for JSON null and reads as 0. T decides how strict the reading is: a
// floating target takes fractions, an integral one does not.
template <typename T, typename P>
base::Status GetNumber(const bj::value* p, const P& path, T& out) {
    if (p == nullptr) {
        out = 0;
        return base::Ok();
    }
    if (p->is_int64()) {
        out = static_cast<T>(p->get_int64());
    } else if (p->is_uint64()) {
        out = static_cast<T>(p->get_uint64());
    } else if (p->is_double()) {
        double d = p->get_double();
        if constexpr (std::is_integral_v<T>) {
            // A whole number written with a point still counts as an integer: 3.0 reads as 3,
            // while 3.5 is a type error.
            if (d != std::floor(d)) {
                return TypeError(path, "integer", *p);
            }
        }
        out = static_cast<T>(d);
    } else {
        return TypeError(path, "number", *p);
    }
    return base::Ok();
}
}  // namespace

// ---- described records ----

std::string Path::Text() const {
    // Each Path points only to its parent, so the steps are gathered from the leaf up and then
    // spelled from the root down. An empty key marks an array element. A root "" with the steps
    // "items", index 2 and "name" gives "items[2].name"; the dot is left out while nothing
    // precedes it.
    std::vector<const Path*> chain;
    for (const Path* p = this; p != nullptr; p = p->parent) {
        chain.push_back(p);
    }
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Path* p = *it;
        if (p->parent == nullptr) {
            out.append(p->key);  // the root: "" for a body
        } else if (p->key.empty()) {
            out += fmt::format("[{}]", p->index);
        } else {
            if (!out.empty()) {
                out.push_back('.');
            }
            out.append(p->key);
        }
    }
    // An error at the root of a body has no steps to spell, so it is given a name here.
    return out.empty() ? "body" : out;
}

const Value* Member(const Value& v, std::string_view key) {
    // A missing member and one that is null look the same to the caller. v must be an object, as
    // get_object does not check the kind.
    const auto* p = v.get_object().if_contains(key);
    return p == nullptr || p->is_null() ? nullptr : p;
}
bool IsNull(const Value& v) { return v.is_null(); }
bool IsObject(const Value& v) { return v.is_object(); }
bool IsArray(const Value& v) { return v.is_array(); }
std::size_t ArraySize(const Value& v) { return v.get_array().size(); }
const Value& ArrayAt(const Value& v, std::size_t i) { return v.get_array()[i]; }
std::size_t ObjectSize(const Value& v) { return v.get_object().size(); }
std::string_view ObjectKey(const Value& v, std::size_t i) {
    // Object entries lie in one array, so an index reaches its entry directly. It must be below
    // ObjectSize, and the view lasts only as long as the unchanged tree.
    return (v.get_object().begin() + i)->key();
}
const Value& ObjectAt(const Value& v, std::size_t i) {
    return (v.get_object().begin() + i)->value();
}

base::Status TypeError(const Path& p, const char* want, const Value& got) {
    return TextTypeError(p.Text(), want, got);
}

// Null reads as the empty string. On an error out keeps what it held, since it is assigned only
// after both checks.
base::Status ReadValue(const Value& v, const Path& p, std::string& out) {
    if (v.is_null()) {
        out.clear();
        return {};
    }
    if (!v.is_string()) {
        return TypeError(p, "string", v);
    }
    const auto& s = v.get_string();
    // PostgreSQL text cannot hold NUL, and a C string would end at it.
    if (std::memchr(s.data(), '\0', s.size()) != nullptr) {
        return base::ErrJsonNul(p.Text());
    }
    out.assign(s.data(), s.size());
    return {};
}

base::Status ReadValue(const Value& v, const Path& p, int& out) {
    // Null is turned into the null pointer that GetNumber reads as 0.
    return GetNumber(v.is_null() ? nullptr : &v, p, out);
}
base::Status ReadValue(const Value& v, const Path& p, std::int64_t& out) {
    return GetNumber(v.is_null() ? nullptr : &v, p, out);
}
base::Status ReadValue(const Value& v, const Path& p, double& out) {
    return GetNumber(v.is_null() ? nullptr : &v, p, out);
}

base::Status ReadValue(const Value& v, const Path& p, bool& out) {
    if (v.is_null()) {
        out = false;
        return {};
    }
    if (!v.is_bool()) {
        return TypeError(p, "bool", v);
    }
    out = v.get_bool();
    return {};
}

base::Status ReadValue(const Value& v, const Path&, Raw& out) {
    // The value is written anew from the tree, so spacing and escapes follow Write and not the
    // source text. Null becomes the empty text, which the Raw writer turns back into null.
    out.text = v.is_null() ? std::string() : Write(v);
    return {};
}

// The zero time stands in for a NULL column, as cached identities and
// backups hold it.
constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

// Expects the object that the NullTime writer makes, with the members "Time" and "Valid". out is
// emptied first, so every early return leaves it without a value.
base::Status ReadValue(const Value& v, const Path& p, NullTime& out) {
    out.reset();
    if (v.is_null()) {
        return {};
    }
    if (!v.is_object()) {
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
    if (const Value* m = Member(v, "Time")) {
        Path at{&p, "Time"};
        if (auto st = ReadValue(*m, at, text); !st) {
            return st;
        }
    }
    // A missing or null Valid counts as false. Both members have had their types checked by now,
    // but the time text is parsed only for a valid one, so the zero time written for an empty
    // value reads back as empty.
    if (!valid) {
        return {};
    }
    auto t = ParseRFC3339(text);
    if (!t) {
        return t.error();
    }
    out = *t;
    return {};
}

// The tree lives only inside parse, so read must copy whatever it keeps. On a syntax error read is
// not called and out stays as it was.
base::Status ParseInto(std::string_view text,
                       base::Status (*read)(const Value&, void*),
                       void* out) {
    auto parse = [&]() -> base::Status {
        boost::system::error_code ec;
        bj::value v = bj::parse(text, ec);
        if (ec) {
            return base::Error{base::Error::Kind::kBadRequest, ec.message()};
        }
        return read(v, out);
    };
    // A text of some hundreds of KiB (a body of data-URI images, a bank's
    // supports) takes milliseconds to read: from a fiber that is done on the
    // worker pool.
    if (text.size() >= kLargeText) {
        // The reader runs inside this call too, not just the parsing, and its status comes back as
        // the result.
        return base::Blocking(parse);
    }
    return parse();
}

// The text is appended as it stands, with no escaping or check, so it must already be one complete
// JSON value.
void WriteValue(std::string& out, const Raw& r) {
    if (r.text.empty()) {
        out += "null";
        return;
    }
    // Copying some hundreds of KiB into a growing reply takes milliseconds
    // (fresh pages to fault in): from a fiber that is done on the pool.
    if (r.text.size() >= kLargeText) {
        base::Blocking([&] { out += r.text; });
        return;
    }
    out += r.text;
}

void WriteValue(std::string& out, std::int64_t n) {
    // The longest value, -9223372036854775808, takes 20 characters; to_chars adds no terminator,
    // so the length comes from r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

void WriteValue(std::string& out, const NullTime& t) {
    out += "{\"Time\":";
    // An empty time still gets a well-formed text, and Valid tells the two cases apart.
    WriteString(out, t ? FormatRFC3339UTC(*t) : std::string(kZeroTime));
    out += ",\"Valid\":";
    out += t ? "true" : "false";
    out.push_back('}');
}

// Leaves the object open right after "data":, so the caller must append exactly one JSON value and
// then the closing brace.
void OpenEnvelope(std::string& out, std::string_view code, std::string_view message) {
    out.reserve(out.size() + 96 + message.size());
    out += "{\"code\":";
    WriteString(out, code);
    out += ",\"timestamp\":";
    WriteString(out, FormatRFC3339Local(std::chrono::system_clock::now()));
    out += ",\"message\":";
    WriteString(out, message);
    out += ",\"data\":";
}

}  // namespace util::json
