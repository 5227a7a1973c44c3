#pragma once

// One HTTP exchange over libcurl, shared by the clients of outside services.
// Outside addresses come from configuration or from documents; the caller
// decides which schemes it accepts and how much it reads.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace component {

struct HttpCall {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;                  // sent with POST
    std::chrono::milliseconds connect_limit{std::chrono::seconds(10)};
    std::chrono::milliseconds limit{std::chrono::seconds(60)};
    // Redirects are followed over https only, at most this many.
    long max_redirects = 0;
    // Polled while the exchange runs; true ends it.
    std::function<bool()> cancelled;
};

struct HttpOutcome {
    enum class End { kDone, kRefused, kCancelled, kFailed };
    End end = End::kFailed;
    long status = 0;
    std::string error;  // the transport's text when kFailed
};

// sink gets the reply's bytes as they come; returning false ends the
// exchange with kRefused.
HttpOutcome HttpFetch(const HttpCall& call, const std::function<bool(std::string_view)>& sink);

}  // namespace component
