#pragma once

// JSON reading and writing over Boost.JSON. Include only where JSON is built or
// read: Boost.JSON is heavy for a header that everything sees.

#include <boost/json.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.hpp"

namespace util::json {

namespace bj = boost::json;

// Compact JSON with keys in insertion order, doubles in shortest form and
// <, >, &, U+2028, U+2029 escaped as \u003c etc., so stored JSON matches the
// form the clients and stored files expect.
std::string Write(const bj::value& v);

// Parses text; an error names the offset that failed.
base::Result<bj::value> Parse(std::string_view text);

// A lenient reader for request and stored records: unknown keys are ignored,
// a missing or null key leaves the field empty, and a value of the wrong kind
// fails with its path ("user.role: expected string").
class Reader {
public:
    explicit Reader(const bj::value& v, std::string path = "") : v_(&v), path_(std::move(path)) {}

    bool IsObject() const { return v_->is_object(); }
    // A missing or null key.
    bool Absent(std::string_view key) const;
    const bj::value* Find(std::string_view key) const;
    std::string PathOf(std::string_view key) const;

    base::Status Get(std::string_view key, std::string& out) const;
    base::Status Get(std::string_view key, int& out) const;
    base::Status Get(std::string_view key, std::int64_t& out) const;
    base::Status Get(std::string_view key, double& out) const;
    base::Status Get(std::string_view key, bool& out) const;
    base::Status Get(std::string_view key, std::vector<std::string>& out) const;
    base::Status Get(std::string_view key, std::vector<int>& out) const;
    // Absent stays std::nullopt, so callers can tell a missing list from [].
    base::Status Get(std::string_view key, std::optional<std::vector<std::string>>& out) const;
    base::Status Get(std::string_view key, std::optional<std::string>& out) const;
    base::Status Get(std::string_view key, std::optional<std::int64_t>& out) const;
    base::Status Get(std::string_view key, std::map<std::string, bool>& out) const;

private:
    const bj::value* v_;
    std::string path_;
};

// The value's kind name as the reader's errors spell it.
const char* KindName(const bj::value& v);

}  // namespace util::json
