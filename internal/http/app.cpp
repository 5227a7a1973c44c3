/*
 * Answers HTTP requests from registered routes, embedded assets and storage folders. Admit runs
 * the chain up to the handler: request id and cross-origin headers, limiter, upgrade check, then
 * Dispatch, which serves a mount or finds a route and passes its guards. Finish runs the handler
 * of that route, compresses and logs. Admission carries the route, body class and chain headers
 * from one to the other. Routes sit in a vector that is read without a lock and pointed into, so
 * registration has to end before the first request. The limiter's entries and the cache of
 * compressed assets are shared between requests, each under a mutex.
 */
#include <execinfo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/context/fiber.hpp>  // forced_unwind, of whichever fiber kind is built
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include "domain/error.hpp"
#include "internal/base/fiber.hpp"
#include "internal/http/app_impl.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/record.hpp"
#include "internal/util/timefmt.hpp"

namespace web {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        // tolower is undefined for negative values, which a plain char above 127 can be, hence the
        // cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The parts are views into path, which must outlive them. Slashes at either end add nothing, but
// an empty segment in the middle is kept: "/a//b/" gives "a", "" and "b", while "/" gives no
// segments.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < path.size() && path[i] == '/') {
        ++i;
    }
    while (i < path.size()) {
        auto j = path.find('/', i);
        if (j == std::string_view::npos) {
            j = path.size();
        }
        out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    // Not strict about a trailing slash.
    while (!out.empty() && out.back().empty()) {
        out.pop_back();
    }
    return out;
}

bool EndsWith(std::string_view s, std::string_view suf) {
    return s.size() >= suf.size() && s.substr(s.size() - suf.size()) == suf;
}

// Static assets and the storage folder skip the request id, cross-origin,
// limiter and request log.
bool Skipped(std::string_view path) {
    return path.substr(0, 9) == "/wormhole" || EndsWith(path, ".js") || EndsWith(path, ".css") ||
           EndsWith(path, ".jpg") || EndsWith(path, ".png");
}

const char* ContentType(std::string_view path) {
    auto dot = path.rfind('.');
    // Lowered, so "A.PNG" is found as "png". A name without a dot gives an empty extension,
    // matches no entry and falls through to application/octet-stream.
    std::string ext = dot == std::string_view::npos ? "" : Lower(path.substr(dot + 1));
    static const std::pair<const char*, const char*> kTypes[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"txt", "text/plain; charset=utf-8"},
        {"xml", "application/xml"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    };
    for (const auto& [e, t] : kTypes) {
        if (ext == e) {
            return t;
        }
    }
    return "application/octet-stream";
}

// Tested by prefix because types may carry a charset: "text/css; charset=utf-8" passes on "text/".
// Formats such as PNG, JPEG and zip are packed already and would gain little.
bool Compressible(std::string_view type) {
    return type.rfind("text/", 0) == 0 || type.rfind("application/json", 0) == 0 ||
           type.rfind("application/javascript", 0) == 0 || type.rfind("application/xml", 0) == 0 ||
           type.rfind("image/svg+xml", 0) == 0;
}

// The path below a mount, percent-decoded; false when it is not under the
// mount or names something outside it.
bool RelativePath(std::string_view path, std::string_view prefix, std::string& rel) {
    std::string_view rest;
    if (prefix == "/") {
        rest = path;
    } else {
        // The Mount calls have lowered the prefix already, so only this copy of the path is
        // lowered. The rest keeps its case, since file names are compared exactly later.
        std::string lp = Lower(path.substr(0, prefix.size()));
        if (lp != prefix) {
            return false;
        }
        rest = path.substr(prefix.size());
        // The prefix has to end at a segment border: "/assetsx" is not under "/assets".
        if (!rest.empty() && rest[0] != '/') {
            return false;
        }
    }
    // Decoded before it is split, so an encoded slash or an encoded dot is judged as the character
    // it stands for. Under the mount "/assets", the path "/Assets/css%2F./a.css" gives
    // "css/a.css".
    std::string decoded = PercentDecode(rest, false);
    if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) {
        return false;
    }
    std::string clean;
    for (auto seg : SplitPath(decoded)) {
        // Refused, not resolved: "a/../b" fails even though it would stay inside the mount.
        if (seg == "..") {
            return false;
        }
        if (seg.empty() || seg == ".") {
            continue;
        }
        if (!clean.empty()) {
            clean.push_back('/');
        }
        clean.append(seg);
    }
    // Set only on success. The mount's own root gives an empty rel, which the callers treat as the
    // folder itself.
    rel = clean;
    return true;
}

const EmbeddedFile* FindEmbedded(const std::string& full) {
    auto files = EmbeddedFiles();
    // A binary search, so the embedded table must be sorted by path in byte order; otherwise files
    // that are present would be missed.
    auto it =
        std::lower_bound(files.begin(), files.end(), full,
                         [](const EmbeddedFile& f, const std::string& p) { return f.path < p; });
    if (it != files.end() && it->path == full) {
        return &*it;
    }
    return nullptr;
}

bool IsEmbeddedFolder(const std::string& full) {
    // A folder has no entry of its own; it exists when some file path starts with its name and a
    // slash. The first path not below "css/" is such a file if there is one, and the slash keeps
    // "css2/a.css" from counting for "css". For the empty name one file of any kind is enough.
    std::string pre = full.empty() ? "" : full + "/";
    auto files = EmbeddedFiles();
    auto it =
        std::lower_bound(files.begin(), files.end(), pre,
                         [](const EmbeddedFile& f, const std::string& p) { return f.path < p; });
    return it != files.end() && it->path.substr(0, pre.size()) == pre;
}

// The result goes between double quotes in a header, so quotes and backslashes get a backslash
// before them. CR and LF are dropped, as they would end the header line.
std::string QuoteFilename(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        if (c == '\r' || c == '\n') {
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// What a file reply is judged by: its size and its two validators.
struct FileFacts {
    std::uint64_t size = 0;
    std::string etag;  // strong, quoted
    // In whole seconds, since HTTP dates carry no fractions.
    std::time_t modified = 0;
};

// What MarkFile turns into the status: 200, 304, 206 and 416 in this order.
enum class FilePart { kWhole, kNotModified, kRange, kUnsatisfiable };

// offset and length give the bytes of the file to send. They matter for kWhole and kRange; the
// other two parts send none of the file and leave both at 0.
struct FileAnswer {
    FilePart part = FilePart::kWhole;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Indexed by tm_wday and tm_mon, which start at 0 for Sunday and January. HTTP dates use these
// English names whatever the locale, which strftime would not promise.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Sun, 06 Nov 1994 08:49:37 GMT", the form HTTP dates are sent in.
std::string HttpDate(std::time_t t) {
    std::tm tm{};
    // The variant that writes to a buffer of the caller: gmtime shares one static buffer between
    // threads.
    gmtime_r(&t, &tm);
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[tm.tm_wday], tm.tm_mday,
                       kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Strips the optional white space HTTP permits around header values and list items. The result is
// a view into the argument, so that string has to stay alive.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Decimal digits only, no sign, no blank; nullopt otherwise or past 64 bits.
std::optional<std::uint64_t> Digits(std::string_view s) {
    // The largest number of 19 digits is still below 2 to the 64th, so what passes this check
    // cannot overflow.
    if (s.empty() || s.size() > 19) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character that is no digit, so "12a" has to be refused by
    // comparing the end.
    if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

// An HTTP date in the form HttpDate writes (what a client echoes back);
// nullopt for anything else.
std::optional<std::time_t> ParseHttpDate(std::string_view s) {
    s = Trim(s);
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    if (s.size() != 29 || s.substr(3, 2) != ", " || s.substr(25) != " GMT" || s[7] != ' ' ||
        s[11] != ' ' || s[16] != ' ' || s[19] != ':' || s[22] != ':') {
        return std::nullopt;
    }
    std::tm tm{};
    // Stays -1 when no month name matches, which the check below refuses. Month names are compared
    // with their case.
    int mon = -1;
    for (int i = 0; i < 12; ++i) {
        if (s.substr(8, 3) == kMonths[i]) {
            mon = i;
        }
    }
    // The offsets are those of the sample above: day at 5, year at 12, hour at 17, minute at 20,
    // second at 23. The length check has passed, so none of them can lie outside the string. The
    // weekday is not compared with the date.
    auto day = Digits(s.substr(5, 2));
    auto year = Digits(s.substr(12, 4));
    auto hour = Digits(s.substr(17, 2));
    auto min = Digits(s.substr(20, 2));
    auto sec = Digits(s.substr(23, 2));
    // A second of 60 is let through for leap seconds; timegm carries it into the next minute.
    if (mon < 0 || !day || !year || !hour || !min || !sec || *day < 1 || *day > 31 || *hour > 23 ||
        *min > 59 || *sec > 60) {
        return std::nullopt;
    }
    tm.tm_mday = static_cast<int>(*day);
    tm.tm_mon = mon;
    tm.tm_year = static_cast<int>(*year) - 1900;
    tm.tm_hour = static_cast<int>(*hour);
    tm.tm_min = static_cast<int>(*min);
    tm.tm_sec = static_cast<int>(*sec);
    // timegm reads the fields as UTC, where mktime would apply the local time zone and shift the
    // result.
    return timegm(&tm);
}

// Whether an If-None-Match list names the tag, compared weakly (W/ ignored).
bool NoneMatchHits(std::string_view list, std::string_view etag) {
    auto opaque = [](std::string_view t) {
        if (t.substr(0, 2) == "W/") {
            t.remove_prefix(2);
        }
        return t;
    };
    list = Trim(list);
    // A star stands for any existing file, and by this point the file has been found.
    if (list == "*") {
        return true;
    }
    while (!list.empty()) {
        auto comma = list.find(',');
        // For the last entry comma is npos, and substr then takes the rest of the list. Empty
        // entries, as in "a,,b", are passed over.
        std::string_view one = Trim(list.substr(0, comma));
        if (!one.empty() && opaque(one) == opaque(etag)) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The one range of a Range header, as nginx reads it: a unit other than
// bytes, several ranges or an empty file give the whole file; a range that
// is malformed or starts past the end cannot be satisfied.
FileAnswer ParseRange(std::string_view header, std::uint64_t size) {
    FileAnswer whole;
    header = Trim(header);
    // The length is tested first, and an empty file is sorted out here, so size - 1 below cannot
    // wrap around.
    if (header.size() < 6 || Lower(header.substr(0, 6)) != "bytes=" || size == 0) {
        return whole;
    }
    std::string_view spec;
    int count = 0;
    std::string_view list = header.substr(6);
    while (true) {
        auto comma = list.find(',');
        std::string_view one = Trim(list.substr(0, comma));
        // Empty list entries do not count: "bytes=0-99," still holds a single range.
        if (!one.empty()) {
            spec = one;
            ++count;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    if (count > 1) {
        return whole;
    }
    FileAnswer bad{FilePart::kUnsatisfiable, 0, 0};
    auto dash = spec.find('-');
    if (count == 0 || dash == std::string_view::npos) {
        return bad;
    }
    std::string_view first = Trim(spec.substr(0, dash));
    std::string_view last = Trim(spec.substr(dash + 1));
    std::uint64_t start = 0;
    std::uint64_t end = size - 1;
    // A suffix range asks for the last bytes. For a size of 1000, "-200" starts at 800 and ends at
    // 999; "-5000" is longer than the file and starts at 0.
    if (first.empty()) {
        auto n = Digits(last);
        if (!n || *n == 0) {
            return bad;
        }
        start = *n >= size ? 0 : size - *n;
    } else {
        auto a = Digits(first);
        if (!a) {
            return bad;
        }
        start = *a;
        if (!last.empty()) {
            auto b = Digits(last);
            // An end before the start is malformed and cannot be satisfied, unlike an end past the
            // file, which is only cut. For a size of 1000, "900-2000" becomes 900 to 999.
            if (!b || *b < start) {
                return bad;
            }
            end = std::min(*b, size - 1);
        }
    }
    if (start >= size) {
        return bad;
    }
    // Both ends are inclusive, hence the + 1: 900 to 999 is 100 bytes.
    return {FilePart::kRange, start, end - start + 1};
}

// What a GET or HEAD of a file answers, given its conditions and range.
FileAnswer AnswerFile(const Request& req, const FileFacts& f) {
    // When If-None-Match is present it decides alone: if no tag hits, If-Modified-Since is not
    // looked at, since the tag is the more exact of the two.
    if (req.HasHeader("If-None-Match")) {
        if (NoneMatchHits(req.Header("If-None-Match"), f.etag)) {
            return {FilePart::kNotModified, 0, 0};
        }
    } else if (auto since = ParseHttpDate(req.Header("If-Modified-Since"));
               since && f.modified <= *since) {
        return {FilePart::kNotModified, 0, 0};
    }
    FileAnswer whole{FilePart::kWhole, 0, f.size};
    if (!req.HasHeader("Range")) {
        return whole;
    }
    // The range holds only while the file is the one the client has part of:
    // the same strong tag, or exactly the same modification time.
    if (req.HasHeader("If-Range")) {
        // Header returns a copy: the view must look into a string that lives.
        const std::string if_range = req.Header("If-Range");
        std::string_view cond = Trim(if_range);
        bool same = false;
        if (!cond.empty() && (cond.front() == '"' || cond.substr(0, 2) == "W/")) {
            // Compared exactly, including the W/ mark, because parts of a file may only be joined
            // when the bytes are the same. A weak tag therefore never equals the strong one and
            // leads to the whole file.
            same = cond == f.etag;
        } else if (auto at = ParseHttpDate(cond)) {
            same = *at == f.modified;
        }
        if (!same) {
            return whole;
        }
    }
    FileAnswer a = ParseRange(req.Header("Range"), f.size);
    // ParseRange leaves the length at 0 when it falls back to the whole file, so it is filled in
    // here.
    if (a.part == FilePart::kWhole) {
        a.length = f.size;
    }
    return a;
}

// The validators, and the status and headers of the part chosen. The body
// is the caller's to set: the range of a kRange answer, the whole file for
// kWhole, none for the others.
void MarkFile(Response& res, const FileFacts& f, const FileAnswer& a, std::string etag_sent) {
    // Sent with every status, so a client learns from any reply that it may ask for ranges and
    // which validators to send back.
    res.Set("Accept-Ranges", "bytes");
    res.Set("ETag", std::move(etag_sent));
    res.Set("Last-Modified", HttpDate(f.modified));
    switch (a.part) {
        case FilePart::kWhole:
            res.status = 200;
            break;
        case FilePart::kNotModified:
            // A 304 carries the validators and caching headers, not the
            // representation's own.
            res.status = 304;
            std::erase_if(res.headers,
                          [](const auto& h) { return Lower(h.first) == "content-type"; });
            // Keeps CompressReply away from a reply that has no body.
            res.no_compress = true;
            break;
        case FilePart::kRange:
            res.status = 206;
            // The last position is inclusive: offset 800 and length 200 of a file of 1000 bytes
            // give "bytes 800-999/1000".
            res.Set("Content-Range",
                    fmt::format("bytes {}-{}/{}", a.offset, a.offset + a.length - 1, f.size));
            // The range counts bytes of the plain file; compressing the part would make
            // Content-Range wrong.
            res.no_compress = true;
            break;
        case FilePart::kUnsatisfiable:
            // A star in place of the range, followed by the real size, tells the client what it
            // could have asked for.
            res.Set("Content-Range", fmt::format("bytes */{}", f.size));
            res.Text(416, ReasonPhrase(416));
            res.no_compress = true;
            break;
    }
}

// The failure envelope, for the replies the chain writes itself.
std::string FailEnvelope(std::string_view message) {
    return util::json::Envelope("01", message, std::string_view());
}

std::string StackTrace() {
    void* frames[64];
    int n = backtrace(frames, 64);
    char** syms = backtrace_symbols(frames, n);
    std::string out;
    // backtrace_symbols may return null when memory is short; the trace is then empty.
    for (int i = 0; i < n && syms != nullptr; ++i) {
        out += syms[i];
        out.push_back('\n');
    }
    // The array and its strings are one block from malloc, so a single free releases everything,
    // and free accepts null.
    std::free(syms);
    return out;
}

}  // namespace

std::string NowRFC3339() { return util::FormatRFC3339Local(std::chrono::system_clock::now()); }

// The object owns its descriptor. Held through a shared_ptr, the file stays open until the last
// holder lets go, so a reply can still send from it after ServeFolder has returned.
OpenFile::~OpenFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

RateLimiter::Verdict RateLimiter::Hit(const std::string& key, std::chrono::milliseconds now) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // A limit or window of zero or less falls back to 5 requests or 60 seconds. The limit is thus
    // at least 1, which the access to front() further down relies on.
    const std::size_t max = static_cast<std::size_t>(max_ <= 0 ? 5 : max_);
    const milliseconds exp = seconds(exp_ <= 0 ? 60 : exp_);
    std::lock_guard<std::mutex> lock(mu_);
    // A client whose last admitted request has left the window counts
    // nothing any more: dropped, so clients that came once do not pile up.
    if (now >= next_sweep_) {
        // Times are appended in order, so the last one is the newest: once it has aged out, the
        // whole entry has. The sweep runs at most once per window, so its cost is not paid on each
        // request.
        std::erase_if(entries_, [&](const auto& kv) {
            return kv.second.empty() || now - kv.second.back() >= exp;
        });
        next_sweep_ = now + exp;
    }
    auto& admitted = entries_[key];
    // A sliding window: times leave from the front one by one as they reach the age of the window.
    while (!admitted.empty() && now - admitted.front() >= exp) {
        admitted.pop_front();
    }
    Verdict v;
    v.limit = static_cast<int>(max);
    // A refused request is not counted: retrying while refused does not
    // push the moment the client is admitted again further out.
    v.allowed = admitted.size() < max;
    if (v.allowed) {
        admitted.push_back(now);
    }
    v.remaining = static_cast<int>(max - admitted.size());
    // Whole seconds, rounded up, until the oldest counted request leaves
    // the window and one more request is admitted.
    milliseconds left = admitted.front() + exp - now;
    // The queue cannot be empty here: either this request was just added or the queue was full.
    // With a limit of 2 and a window of 60 seconds, requests at 0 s and 10 s are admitted and one
    // at 45.5 s is refused; 14500 ms are left, so the reset is 15.
    v.reset = (left.count() + 999) / 1000;
    return v;
}

std::size_t RateLimiter::Size() {
    std::lock_guard<std::mutex> lock(mu_);
    return entries_.size();
}

App::App(Options opt) : opt_(std::move(opt)), impl_(std::make_unique<Impl>()) {
    // Without the option the pointer stays null, and Admit takes that as no limiting at all.
    if (opt_.rate_limit) {
        impl_->limiter = std::make_unique<RateLimiter>(opt_.rate_limit_max, opt_.rate_limit_exp);
    }
}

void App::Add(std::string method,
              std::string path,
              std::vector<Guard> guards,
              Handler h,
              BodyClass cls,
              Work work) {
    Route r;
    r.cls = cls;
    r.work = work;
    r.method = std::move(method);
    // Built from r.method because the parameter has been moved from. MarkUrgent looks routes up by
    // this name.
    r.name = r.method + " " + path;
    r.path = path;
    for (auto seg : SplitPath(path)) {
        // Fixed segments are lowered to match without regard to case. A parameter such as
        // ":userId" keeps its spelling, because Dispatch uses it as the key in req.params.
        r.segments.push_back(seg.empty() || seg[0] == ':' ? std::string(seg) : Lower(seg));
    }
    for (const auto& existing : impl_->routes) {
        // Parameter names take part in the comparison, so "/a/:id" and "/a/:x" are two routes.
        // MatchRoute then prefers the one registered first.
        if (existing.method == r.method && existing.segments == r.segments) {
            return;  // the first registration wins
        }
    }
    r.guards = std::move(guards);
    r.handler = std::move(h);
    impl_->routes.push_back(std::move(r));
}

void App::MarkUrgent(std::string_view method,
                     std::string_view path,
                     std::function<bool(const Request&)> when) {
    // Has to come after Add, with method and path spelled as they were there; a name that matches
    // no route changes nothing. An empty condition makes the route urgent for all its requests.
    const std::string name = std::string(method) + " " + std::string(path);
    for (auto& r : impl_->routes) {
        if (r.name == name) {
            r.urgent = true;
            r.urgent_when = when;
        }
    }
}

// Routes in order of registration, then the websocket paths, which are listed as GET and marked by
// the last field.
std::vector<RouteInfo> App::Routes() const {
    std::vector<RouteInfo> out;
    for (const auto& r : impl_->routes) {
        out.push_back({r.method, r.path, r.cls, false});
    }
    for (const auto& r : impl_->ws_routes) {
        out.push_back({"GET", r.path, BodyClass::kJson, true});
    }
    return out;
}

void App::AddWebsocket(std::string path, std::vector<Guard> guards, WsHandlers h) {
    WsRoute r;
    r.path = path;
    for (auto seg : SplitPath(path)) {
        // Websocket paths have fixed segments only: a leading colon has no special meaning here
        // and is compared like any other character.
        r.segments.push_back(Lower(seg));
    }
    r.guards = std::move(guards);
    r.handlers = std::move(h);
    impl_->ws_routes.push_back(std::move(r));
}

// Gives the handlers of the websocket path, or null. matched tells the two null cases apart: false
// when no path fits, true when a guard refused or threw and res holds the answer. The pointer
// leads into the stored routes, so it stays good only while those are left unchanged.
const WsHandlers* App::AcceptWebsocket(Request& req, Response& res, bool& matched) {
    matched = false;
    auto segs = SplitPath(req.path);
    for (const auto& r : impl_->ws_routes) {
        if (r.segments.size() != segs.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; same && i < segs.size(); ++i) {
            same = r.segments[i] == Lower(segs[i]);
        }
        if (!same) {
            continue;
        }
        matched = true;
        try {
            for (const auto& g : r.guards) {
                if (!g(req, res)) {
                    return nullptr;
                }
            }
        } catch (const std::exception& e) {
            // Starts from a fresh response, so nothing a guard had set before it threw is mixed
            // into the error.
            res = Response{};
            res.Text(500, e.what());
            return nullptr;
        }
        return &r.handlers;
    }
    return nullptr;
}

// Stored in lower case because UpgradeRefused compares it with the lowered path.
void App::RequireUpgrade(std::string prefix) { impl_->upgrade_only.push_back(Lower(prefix)); }

// Mounts are tried in the order in which they were added, and before the routes.
void App::MountEmbedded(std::string prefix, std::string tree) {
    impl_->mounts.push_back({Lower(prefix), true, std::move(tree), {}});
}

// hidden lists names of top-level folders under root; ServeFolder treats what lies in them as not
// there.
void App::MountFolder(std::string prefix, std::string root, std::vector<std::string> hidden) {
    impl_->mounts.push_back({Lower(prefix), false, std::move(root), std::move(hidden)});
}

std::vector<FolderInfo> App::Folders() const {
    std::vector<FolderInfo> out;
    for (const auto& m : impl_->mounts) {
        if (!m.embedded) {
            // Embedded trees are left out: the list holds folders on disk with their hidden names.
            out.push_back({m.prefix, m.hidden});
        }
    }
    return out;
}

namespace {

// kServed means res is complete, even if it is a 304 or 416. kPass lets the next mount or a route
// try, and kForbidden makes Dispatch answer 403.
enum class MountResult { kServed, kPass, kForbidden };

MountResult ServeEmbedded(App::Impl& impl,
                          const Options& opt,
                          const Mount& m,
                          const std::string& rel,
                          const Request& req,
                          Response& res) {
    std::string full = m.tree + (rel.empty() ? "" : "/" + rel);
    const EmbeddedFile* f = FindEmbedded(full);
    // A folder is answered by its index.html. Without one it is refused, not passed on, so a
    // folder never falls through to the routes.
    if (f == nullptr && IsEmbeddedFolder(full)) {
        f = FindEmbedded(full + "/index.html");
        if (f == nullptr) {
            return MountResult::kForbidden;
        }
    }
    if (f == nullptr) {
        return MountResult::kPass;
    }
    const char* type = ContentType(f->path);
    res.Set("Content-Type", type);
    res.Set("Cache-Control", "public, max-age=" + std::to_string(opt.asset_max_age));
    std::string_view data(f->data, f->size);
    FileFacts facts{f->size, std::string(f->etag), static_cast<std::time_t>(f->modified)};
    FileAnswer answer = AnswerFile(req, facts);
    // Only a whole reply is compressed; a compressed body is another
    // representation of the file, so its tag is weak, as nginx makes it.
    Encoding enc = answer.part != FilePart::kRange && Compressible(type) && f->size >= 200
                       ? PickEncoding(req.Header("Accept-Encoding"))
                       : Encoding::kNone;
    // Also done for a 304, so it carries the same tag as the full reply would. A client sends
    // W/"abc" back as it got it, and NoneMatchHits drops the W/ before comparing.
    MarkFile(res, facts, answer, enc != Encoding::kNone ? "W/" + facts.etag : facts.etag);
    if (answer.part == FilePart::kRange) {
        // A view into the embedded data, so nothing is copied.
        res.body_view = data.substr(answer.offset, answer.length);
        return MountResult::kServed;
    }
    if (answer.part != FilePart::kWhole) {
        return MountResult::kServed;
    }
    if (enc != Encoding::kNone) {
        // Held while compressing too, so two requests for the same asset do not both do the work.
        // The price is that requests for other compressed assets wait meanwhile.
        std::lock_guard<std::mutex> lock(impl.zmu);
        // Keyed by the address of the data and the encoding, so an asset has one packed copy per
        // encoding.
        auto& slot = impl.zcache[{f->data, static_cast<int>(enc)}];
        if (!slot) {
            auto z = std::make_unique<std::string>();
            // On failure the slot stays empty: this reply goes out plain, and the next request
            // tries again.
            if (Compress(enc, data, *z)) {
                slot = std::move(z);
            }
        }
        if (slot) {
            res.Set("Content-Encoding", EncodingName(enc));
            res.Set("Vary", "Accept-Encoding");
            // The string sits behind a unique_ptr, so its address does not change when the cache
            // grows, and the view stays good after the lock is released.
            res.body_view = *slot;
            return MountResult::kServed;
        }
        res.Set("ETag", facts.etag);  // sent plain after all
    }
    res.body_view = data;
    return MountResult::kServed;
}

MountResult ServeFolder(
    const Options& opt, const Mount& m, const std::string& rel, const Request& req, Response& res) {
    // The folder itself is never listed.
    if (rel.empty()) {
        return MountResult::kForbidden;
    }
    char root_real[PATH_MAX];
    // The root is resolved as well: if it is a symlink, comparing with its configured spelling
    // would turn away files that are inside. A missing root passes the request on.
    if (realpath(m.tree.c_str(), root_real) == nullptr) {
        return MountResult::kPass;
    }
    std::string joined = std::string(root_real) + "/" + rel;
    char real[PATH_MAX];
    // Resolves symlinks and fails for a path that does not exist, which then passes on like an
    // unknown file.
    if (realpath(joined.c_str(), real) == nullptr) {
        return MountResult::kPass;
    }
    std::string r(real);
    std::string root(root_real);
    // Symlinks may not lead out of the storage folder.
    if (r.size() <= root.size() || r.compare(0, root.size(), root) != 0 || r[root.size()] != '/') {
        return MountResult::kPass;
    }
    // Nor into a hidden folder, by any spelling of the path.
    std::string_view inside = std::string_view(r).substr(root.size() + 1);
    // The first component below the root, taken from the resolved path: for "a/b/c.png" it is "a".
    std::string_view top = inside.substr(0, inside.find('/'));
    for (const auto& h : m.hidden) {
        if (top == h) {
            return MountResult::kPass;
        }
    }
    // Opened here and sent from this descriptor, so the size and validators
    // judged are those of the bytes sent even if the file is replaced meanwhile.
    int fd = ::open(real, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return MountResult::kPass;
    }
    // From here on the descriptor belongs to file, so each early return below closes it.
    auto file = std::make_shared<const OpenFile>(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return MountResult::kPass;
    }
    if (S_ISDIR(st.st_mode)) {
        return MountResult::kForbidden;
    }
    // Opening a FIFO for reading would wait for a writer without O_NONBLOCK; with it the open
    // returns, and anything that is no regular file is turned away here.
    if (!S_ISREG(st.st_mode)) {
        return MountResult::kPass;
    }
    auto slash = rel.rfind('/');
    std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    res.Set("Content-Type", ContentType(name));
    res.Set("Content-Disposition", "attachment; filename=\"" + QuoteFilename(name) + "\"");
    res.Set("Cache-Control", "public, max-age=" + std::to_string(opt.asset_max_age));
    res.no_compress = true;
    FileFacts facts;
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.modified = st.st_mtim.tv_sec;
    // Seconds, nanoseconds and size in hexadecimal. Eight digits hold any nanosecond count, and
    // the padding keeps the two times from running together, so a file rewritten within the same
    // second still gets another tag.
    facts.etag =
        fmt::format("\"{:x}{:08x}-{:x}\"", st.st_mtim.tv_sec, st.st_mtim.tv_nsec, facts.size);
    FileAnswer answer = AnswerFile(req, facts);
    MarkFile(res, facts, answer, facts.etag);
    // Only these two parts send bytes from the file. For a 304 or 416 the descriptor is closed
    // when this function returns.
    if (answer.part == FilePart::kWhole || answer.part == FilePart::kRange) {
        res.file = std::move(file);
        res.file_offset = answer.offset;
        res.file_length = answer.length;
    }
    return MountResult::kServed;
}

// Finds the most specific route for the split path. segs holds the segments as sent and lower the
// same ones in lower case. other_method is set to true when the path fits a route of another
// method, and never reset, so the caller has to start it at false.
const Route* MatchRoute(const std::vector<Route>& routes,
                        std::string_view method,
                        const std::vector<std::string_view>& segs,
                        const std::vector<std::string>& lower,
                        bool* other_method) {
    const Route* best = nullptr;
    for (const auto& r : routes) {
        if (r.segments.size() != segs.size()) {
            continue;
        }
        bool ok = true;
        for (std::size_t i = 0; ok && i < segs.size(); ++i) {
            const auto& s = r.segments[i];
            if (s.empty() || s[0] != ':') {
                ok = s == lower[i];
            } else {
                // A parameter takes any text except an empty segment: "/users//edit" does not
                // match "/users/:id/edit".
                ok = !segs[i].empty();
            }
        }
        if (!ok) {
            continue;
        }
        if (r.method != method) {
            *other_method = true;
            continue;
        }
        if (best == nullptr) {
            best = &r;
            continue;
        }
        // A fixed segment wins over a parameter at the first place they differ.
        for (std::size_t i = 0; i < segs.size(); ++i) {
            bool bp = !best->segments[i].empty() && best->segments[i][0] == ':';
            bool rp = !r.segments[i].empty() && r.segments[i][0] == ':';
            if (bp != rp) {
                if (bp) {
                    best = &r;
                }
                break;
            }
        }
    }
    return best;
}

// Looks at the text as sent: "%2500" decodes to the characters "%00", not to a NUL, and is not
// matched.
bool HasEncodedNul(std::string_view s) { return s.find("%00") != std::string_view::npos; }

const Route* FindRoute(const App::Impl& impl,
                       std::string_view method,
                       const std::vector<std::string_view>& segs,
                       bool* other) {
    std::vector<std::string> lower;
    lower.reserve(segs.size());
    for (auto s : segs) {
        lower.push_back(Lower(s));
    }
    const Route* r = MatchRoute(impl.routes, method, segs, lower, other);
    // A HEAD without a route of its own is answered by the GET route of the same path.
    if (r == nullptr && method == "HEAD") {
        r = MatchRoute(impl.routes, "GET", segs, lower, other);
    }
    return r;
}

// Serves mounts and refusals itself; else returns the route whose guards passed.
const Route* Dispatch(App::Impl& impl, const Options& opt, Request& req, Response& res) {
    bool get_like = req.method == "GET" || req.method == "HEAD";
    if (get_like) {
        for (const auto& m : impl.mounts) {
            std::string rel;
            if (!RelativePath(req.path, m.prefix, rel)) {
                continue;
            }
            if (!m.embedded) {
                // Stored files are downloads, never content to guess at.
                res.Set("X-Content-Type-Options", "nosniff");
            }
            MountResult r = m.embedded ? ServeEmbedded(impl, opt, m, rel, req, res)
                                       : ServeFolder(opt, m, rel, req, res);
            if (r == MountResult::kServed) {
                return nullptr;
            }
            // The refusal is final: neither a later mount nor a route is asked.
            if (r == MountResult::kForbidden) {
                res.Text(403, "Forbidden");
                return nullptr;
            }
            res.status = 404;
        }
    }
    // Texts reach the database as C strings, which end at a NUL, and must be
    // UTF-8: a request that would carry either fault into a parameter is
    // refused as unreadable.
    if (HasEncodedNul(req.path) || HasEncodedNul(req.raw_query) ||
        !IsUtf8(PercentDecode(req.path, false)) || !QueryIsUtf8(req.raw_query)) {
        res.Status(400);
        return nullptr;
    }
    auto segs = SplitPath(req.path);
    bool other = false;
    const Route* r = FindRoute(impl, req.method, segs, &other);
    if (r == nullptr) {
        // The path exists under another method, which is a 405 and not a 404.
        if (other) {
            res.Text(405, "Method Not Allowed");
        } else {
            res.Text(404, "Cannot " + req.method + " " + req.path);
        }
        return nullptr;
    }
    for (std::size_t i = 0; i < segs.size(); ++i) {
        // Decoded after the split, so an encoded slash stays inside its parameter. The colon is
        // cut from the name: ":id" fills req.params["id"].
        if (!r->segments[i].empty() && r->segments[i][0] == ':') {
            req.params[r->segments[i].substr(1)] = PercentDecode(segs[i], false);
        }
    }
    // Run after the parameters are filled in, so a guard can read them. The first guard to return
    // false ends the request with whatever it wrote to res.
    for (const auto& g : r->guards) {
        if (!g(req, res)) {
            return nullptr;
        }
    }
    return r;
}

// At or above this size a reply is compressed on the worker pool when called from a fiber.
constexpr std::size_t kCompressApart = 64 * 1024;
// Finish hands the handler of a request body of this size or more to the worker pool.
constexpr std::size_t kLargeBody = 256 * 1024;

void CompressReply(const Request& req, Response& res) {
    // Files and streams are not held in memory here, and a reply that already has an encoding must
    // not be packed twice.
    if (res.no_compress || !res.file_path.empty() || res.file || res.stream ||
        !res.Get("Content-Encoding").empty()) {
        return;
    }
    std::string_view body = res.body.empty() ? res.body_view : std::string_view(res.body);
    // Below 200 bytes the headers and overhead of a compressed reply outweigh what it saves.
    if (body.size() < 200 || !Compressible(res.Get("Content-Type"))) {
        return;
    }
    Encoding enc = PickEncoding(req.Header("Accept-Encoding"));
    if (enc == Encoding::kNone) {
        return;
    }
    std::string z;
    // Compressing a reply of some tens of KiB takes a millisecond or more:
    // from a fiber a larger one is compressed on the worker pool.
    bool packed = body.size() >= kCompressApart
                      ? base::Blocking([&] { return Compress(enc, body, z); })
                      : Compress(enc, body, z);
    if (!packed) {
        return;
    }
    // Replaced only now: until here body may be a view into res.body. The view is cleared as well,
    // so the reply has a single body.
    res.body = std::move(z);
    res.body_view = {};
    res.Set("Content-Encoding", EncodingName(enc));
    res.Set("Vary", "Accept-Encoding");
}

}  // namespace

// The match alone, without mounts, guards or parameters. The pointer leads into the route vector.
const Route* App::RouteOf(const Request& req) const {
    bool other = false;
    return FindRoute(*impl_, req.method, SplitPath(req.path), &other);
}

// Repeats the lookup of ServeEmbedded without building a reply, and touches no disk. A folder
// without an index.html counts too, since its refusal also comes from memory.
bool App::ServesFromMemory(const Request& req) const {
    if (req.method != "GET" && req.method != "HEAD") {
        return false;
    }
    for (const auto& m : impl_->mounts) {
        std::string rel;
        if (!m.embedded || !RelativePath(req.path, m.prefix, rel)) {
            continue;
        }
        std::string full = m.tree + (rel.empty() ? "" : "/" + rel);
        if (FindEmbedded(full) != nullptr || IsEmbeddedFolder(full)) {
            return true;
        }
    }
    return false;
}

// Judged by the path alone, without looking at the disk, so it is also true for a file that does
// not exist.
bool App::ServesFromDisk(const Request& req) const {
    if (req.method != "GET" && req.method != "HEAD") {
        return false;
    }
    for (const auto& m : impl_->mounts) {
        std::string rel;
        if (!m.embedded && RelativePath(req.path, m.prefix, rel)) {
            return true;
        }
    }
    return false;
}

namespace {

// The panic path: the handler's work is dropped, the chain's headers stay.
void Panic(Response& res,
           std::vector<std::pair<std::string, std::string>> chain_headers,
           const char* what) {
    std::string text = what != nullptr ? what : "unknown";
    // The trace goes to stderr with the envelope; the client gets just the text. A null what
    // stands for a thrown value that is no std::exception.
    std::string env = what != nullptr
                          ? FailEnvelope(fmt::format("panic: {}\n{}\n", text, StackTrace()))
                          : FailEnvelope("panic: unknown\n" + StackTrace() + "\n");
    std::fwrite(env.data(), 1, env.size(), stderr);
    std::fflush(stderr);
    // Drops any status, body, file or header set so far, then puts the chain's headers back, so a
    // browser client can still read the error and its request id.
    res = Response{};
    res.headers = std::move(chain_headers);
    res.Text(500, text);
}

// A request under an upgrade-only prefix that does not ask for a websocket.
bool UpgradeRefused(const App::Impl& impl, const Request& req) {
    if (impl.upgrade_only.empty()) {
        return false;
    }
    std::string path = Lower(req.path);
    for (const auto& prefix : impl.upgrade_only) {
        // The prefix covers whole segments: "/ws" holds for "/ws" and "/ws/room" but not for
        // "/wsx".
        bool under = path == prefix ||
                     (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                      path[prefix.size()] == '/');
        if (!under) {
            continue;
        }
        // Connection is a list, as in "keep-alive, Upgrade", so it is searched, while Upgrade has
        // to equal the one word. The first prefix that covers the path decides.
        return Lower(req.Header("Upgrade")) != "websocket" ||
               Lower(req.Header("Connection")).find("upgrade") == std::string::npos;
    }
    return false;
}

void LogRequest(const Request& req, const Response& res) {
    std::string line = fmt::format("{} {} {} - {} {}\n", getpid(), req.ctx.request_id, res.status,
                                   req.method, req.path);
    // Written with one call, so lines of concurrent requests do not mix within a line.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

// The whole path in one call, for callers that already have the complete request. Finish runs only
// when Admit returned true.
void App::Handle(Request& req, Response& res) {
    Admission adm;
    if (Admit(req, res, adm)) {
        Finish(req, res, adm);
    }
}

// True means a route was found, its guards passed, and adm is ready for Finish. False means res
// already holds the complete answer and Finish must not be called.
bool App::Admit(Request& req, Response& res, Admission& adm) {
    bool skip = Skipped(req.path);
    adm = Admission{};
    adm.logged = opt_.request_log && !skip;
    req.limit_cap = opt_.route_limit_cap;
    // The headers the chain set before the handler (request id, cross-origin,
    // limiter) stay on the reply of a panic too.
    try {
        if (!skip) {
            // An id sent by the client is kept, so its own logs can be matched with these.
            std::string id = req.Header("X-Request-ID");
            if (id.empty()) {
                id = util::NewTraceId();
            }
            req.ctx.request_id = id;
            req.ctx.turn = std::make_shared<base::DbTurn>();
            res.Set("X-Request-ID", id);
            res.Set("Access-Control-Allow-Origin", "*");
            // A preflight is answered before the limiter: it does not use up the client's
            // requests, and no log line is written for it.
            if (req.method == "OPTIONS" && req.HasHeader("Access-Control-Request-Method")) {
                res.Set("Access-Control-Allow-Methods", "GET,POST,HEAD,PUT,DELETE,PATCH");
                std::string asked = req.Header("Access-Control-Request-Headers");
                if (!asked.empty()) {
                    res.Set("Access-Control-Allow-Headers", asked);
                }
                res.status = 204;
                return false;
            }
        }
        if (impl_->limiter && !skip) {
            auto now = opt_.rate_limit_clock
                           ? opt_.rate_limit_clock()
                           : std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch());
            // Without the proxy's header a request is counted by its own peer,
            // not in one bucket shared by all such requests.
            auto v = impl_->limiter->Hit(req.client_ip.empty() ? req.peer_ip : req.client_ip, now);
            res.Set("X-RateLimit-Limit", std::to_string(v.limit));
            res.Set("X-RateLimit-Remaining", std::to_string(v.remaining));
            res.Set("X-RateLimit-Reset", std::to_string(v.reset));
            if (!v.allowed) {
                res.Set("Retry-After", std::to_string(v.reset));
                // Returns without a log line, so a client over its limit does not fill the log.
                res.Json(429, FailEnvelope(domain::ErrTooManyRequests().message));
                CompressReply(req, res);
                return false;
            }
        }
        // Copied before Dispatch, so a panic reply has the chain's headers but none that a mount
        // or guard added.
        adm.chain_headers = res.headers;
        if (UpgradeRefused(*impl_, req)) {
            res.Status(426);
            CompressReply(req, res);
            if (adm.logged) {
                LogRequest(req, res);
            }
            return false;
        }
        const Route* r = Dispatch(*impl_, opt_, req, res);
        if (r != nullptr) {
            // turn is null on skipped paths, which never got one. A route without a condition is
            // urgent for every request that has a turn.
            if (req.ctx.turn && r->urgent && (!r->urgent_when || r->urgent_when(req))) {
                req.ctx.turn->urgent = true;
            }
            adm.route = r;
            adm.cls = r->cls;
            return true;
        }
        // Reached when Dispatch answered by itself with a mount, a refusal or a guard's reply.
        CompressReply(req, res);
    } catch (const std::exception& e) {
        // The panic writes its own record to stderr, so the normal log line is left out.
        adm.logged = false;
        Panic(res, std::move(adm.chain_headers), e.what());
    } catch (const boost::context::detail::forced_unwind&) {
        throw;  // a fiber unwound by its loop's end is not a panic: let it go
    } catch (...) {
        adm.logged = false;
        Panic(res, std::move(adm.chain_headers), nullptr);
    }
    if (adm.logged) {
        LogRequest(req, res);
    }
    return false;
}

void App::Finish(Request& req, Response& res, Admission& adm) {
    try {
        // Set by Admit just before it returned true; without that the pointer leads to no route.
        const Handler& handler = static_cast<const Route*>(adm.route)->handler;
        // A body of some hundreds of KiB, or one streamed to disk, is copied,
        // checked and bound in pieces as large as itself at every step of
        // its handler: from a fiber that handler runs on the worker pool.
        if (req.body.size() >= kLargeBody || !req.body_file.empty()) {
            // Capturing by reference works because Blocking returns only after the handler has
            // ended. An exception from the handler is expected in the catches below.
            base::Blocking([&] { handler(req, res); });
        } else {
            handler(req, res);
        }
        CompressReply(req, res);
    } catch (const std::exception& e) {
        adm.logged = false;
        Panic(res, std::move(adm.chain_headers), e.what());
    } catch (const boost::context::detail::forced_unwind&) {
        // Has to stand before the catch-all, which would otherwise swallow the unwinding of the
        // fiber's stack.
        throw;
    } catch (...) {
        adm.logged = false;
        Panic(res, std::move(adm.chain_headers), nullptr);
    }
    if (adm.logged) {
        LogRequest(req, res);
    }
}

// Depends on the class Admit copied from the route; before that adm holds just its default.
std::uint64_t App::BodyLimit(const Admission& adm) const {
    switch (adm.cls) {
        case BodyClass::kJson:
            return opt_.json_limit;
        case BodyClass::kUpload:
            return opt_.upload_limit;
        case BodyClass::kRestore:
            return opt_.restore_limit;
    }
    // Reached only by a value outside the three classes, which gets the JSON limit.
    return opt_.json_limit;
}

}  // namespace web
