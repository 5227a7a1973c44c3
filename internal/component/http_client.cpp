/*
 * Performs one HTTP exchange through a libcurl easy handle, passing the reply to the caller's sink
 * piece by piece instead of storing it. HttpFetch hands the call to FetchHere, which configures
 * the handle and blocks in curl_easy_perform while curl calls OnData and OnProgress. Both
 * callbacks reach the caller's functions through one Exchange on FetchHere's stack, and its
 * refused flag together with curl's return code decides how the outcome ends.
 */
#include "internal/component/http_client.hpp"

#include <curl/curl.h>

#include <mutex>

#include "internal/base/fiber.hpp"

namespace component {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Borrows the caller's functions by pointer, so both must outlive curl_easy_perform.
struct Exchange {
    const std::function<bool(std::string_view)>* sink = nullptr;
    const std::function<bool()>* cancelled = nullptr;
    bool refused = false;
};

size_t OnData(char* data, size_t size, size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    if (!(*ex->sink)(std::string_view(data, size * n))) {
        ex->refused = true;
        // A count other than the bytes offered makes curl abort with a write error; refused
        // records that the sink caused it.
        return 0;
    }
    return size * n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* ex = static_cast<Exchange*>(user);
    // An empty cancelled is tested first because calling it would throw.
    return (*ex->cancelled && (*ex->cancelled)()) ? 1 : 0;
}

// The whole exchange, on the calling thread.
HttpOutcome FetchHere(const HttpCall& call, const std::function<bool(std::string_view)>& sink) {
    GlobalInit();
    HttpOutcome out;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        out.error = "client could not be made";
        return out;
    }
    Exchange ex{&sink, &call.cancelled};
    curl_slist* list = nullptr;
    for (const auto& h : call.headers) {
        list = curl_slist_append(list, h.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    if (call.method == "POST") {
        // curl keeps this pointer without copying; the explicit size lets a body containing zero
        // bytes go out whole.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(call.body.size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ex);
    // curl calls the progress function only with NOPROGRESS off, so cancelling depends on this.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(call.connect_limit.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(call.limit.count()));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (call.max_redirects > 0) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, call.max_redirects);
        // Limits redirect targets only; the first address may still be http.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    // Tested before rc, which holds a write error after a refusal and would read as kFailed.
    if (ex.refused) {
        out.end = HttpOutcome::End::kRefused;
    } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
        out.end = HttpOutcome::End::kCancelled;
    } else if (rc != CURLE_OK) {
        out.error = curl_easy_strerror(rc);
    } else {
        // Any HTTP status ends here, a 404 too, so callers must check status themselves.
        out.end = HttpOutcome::End::kDone;
    }
    return out;
}

}  // namespace

// An exchange waits on the network for up to its limit: in a fiber it runs on
// the worker pool, the sink too.
HttpOutcome HttpFetch(const HttpCall& call, const std::function<bool(std::string_view)>& sink) {
    return base::Blocking([&] { return FetchHere(call, sink); });
}

}  // namespace component
