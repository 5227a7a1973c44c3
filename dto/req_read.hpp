#pragma once

// Shared by the request readers' sources only: it pulls in Boost.JSON.

#include <initializer_list>
#include <string>

#include "domain/error.hpp"
#include "internal/util/json.hpp"

namespace dto::detail {

// A body must be an object; null reads as the empty record.
inline domain::Status ExpectObject(const boost::json::value& v, const std::string& path) {
    if (v.is_object() || v.is_null()) {
        return domain::Ok();
    }
    return domain::Fail({domain::Error::Kind::kBadRequest,
                         (path.empty() ? std::string("body") : path) + ": expected object, got " +
                             util::json::KindName(v)});
}

// The first failure of several reads (all of them are run).
inline domain::Status First(std::initializer_list<domain::Status> all) {
    for (const auto& st : all) {
        if (!st) {
            return st;
        }
    }
    return domain::Ok();
}

}  // namespace dto::detail
