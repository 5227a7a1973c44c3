/*
 * Decodes the query, headers and body of a request for handlers and fills in responses. Query
 * lookups walk the raw query afresh through EachQuery. Multipart takes the boundary from the
 * Content-Type header and has ParseMultipart read the body through a BodyWindow, so a body in
 * memory and one in a file follow the same path. File parts go to temporary files whose paths
 * RequestFiles owns and unlinks when destroyed. Their names carry the process id, by which
 * RemoveLeftoverTemp recognises what a dead process left behind.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "internal/base/errors.hpp"
#include "internal/base/fiber.hpp"
#include "internal/http/app_impl.hpp"
#include "internal/util/strings.hpp"

namespace web {

namespace {

// Compares without regard to case, as header names need. The casts matter because tolower is
// undefined for negative char values.
bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string QueryDecode(std::string_view s) { return PercentDecode(s, true); }

// Calls f with the decoded pairs in order until f returns false. Splitting comes before decoding,
// so an encoded "%26" or "%3D" stays inside its value. "a=1&&b" gives (a, 1) and then (b, empty):
// empty pairs are skipped and a missing "=" means an empty value.
template <typename F>
void EachQuery(std::string_view q, F&& f) {
    std::size_t i = 0;
    while (i <= q.size() && !q.empty()) {
        auto amp = q.find('&', i);
        if (amp == std::string_view::npos) {
            amp = q.size();
        }
        auto pair = q.substr(i, amp - i);
        if (!pair.empty()) {
            auto eq = pair.find('=');
            std::string k = QueryDecode(pair.substr(0, eq));
            std::string v = eq == std::string_view::npos ? "" : QueryDecode(pair.substr(eq + 1));
            if (!f(k, v)) {
                return;
            }
        }
        if (amp == q.size()) {
            break;
        }
        i = amp + 1;
    }
}

// The value of a header parameter such as boundary=... or name="...".
std::string HeaderParam(std::string_view header, std::string_view name) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        auto semi = header.find(';', pos);
        std::string_view part = header.substr(
            pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
        pos = semi == std::string_view::npos ? header.size() : semi + 1;
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) {
            part.remove_prefix(1);
        }
        auto eq = part.find('=');
        if (eq == std::string_view::npos || !IEquals(part.substr(0, eq), name)) {
            continue;
        }
        std::string_view v = part.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"') {
            std::string out;
            for (std::size_t i = 1; i < v.size() && v[i] != '"'; ++i) {
                // A backslash keeps the character after it literally, so an escaped quote does not
                // end the value.
                if (v[i] == '\\' && i + 1 < v.size()) {
                    ++i;
                }
                out.push_back(v[i]);
            }
            return out;
        }
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) {
            v.remove_suffix(1);
        }
        return std::string(v);
    }
    return "";
}

}  // namespace

// A "%" not followed by two hex digits is copied as it stands, so malformed input is no error.
// "a%2Fb" takes 2 * 16 + 15 = 47, which is "/"; "100%" comes back unchanged. With plus_is_space
// unset a "+" stays a plus.
std::string PercentDecode(std::string_view s, bool plus_is_space) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (plus_is_space && s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() && util::HexDigit(s[i + 1]) >= 0 &&
                   util::HexDigit(s[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(util::HexDigit(s[i + 1]) * 16 + util::HexDigit(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Reads a lead byte, which fixes the number n of continuation bytes and the range of the first of
// them, then checks those bytes. The euro sign E2 82 AC has n = 2 and moves i on by 3. Empty input
// is valid.
bool IsUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        unsigned lo = 0x80;
        unsigned hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            lo = c == 0xE0 ? 0xA0 : 0x80;  // no overlong form
            hi = c == 0xED ? 0x9F : 0xBF;  // no surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
        } else {
            return false;
        }
        // The lead byte counts in what is left, so n + 1 bytes are needed; this also keeps s[i +
        // k] in range.
        if (s.size() - i <= n) {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            auto b = static_cast<unsigned char>(s[i + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
                return false;
            }
        }
        i += n + 1;
    }
    return true;
}

// Tests the decoded text: "%FF" is plain ASCII in the raw query but fails here. The walk stops at
// the first bad pair, so ok keeps its false.
bool QueryIsUtf8(std::string_view raw_query) {
    bool ok = true;
    EachQuery(raw_query, [&](const std::string& k, const std::string& v) {
        ok = IsUtf8(k) && IsUtf8(v);
        return ok;
    });
    return ok;
}

// The first file part of that field, or null. The pointer aims into files, so it may dangle once
// that vector is changed or the form destroyed.
const MultipartFile* MultipartForm::File(std::string_view field) const {
    for (const auto& f : files) {
        if (f.field == field) {
            return &f;
        }
    }
    return nullptr;
}

std::string MultipartForm::Value(std::string_view field) const {
    auto it = values.find(std::string(field));
    return it == values.end() || it->second.empty() ? "" : it->second.front();
}

// First match wins. HasHeader tells a missing header from an empty one.
std::string Request::Header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (IEquals(k, name)) {
            return v;
        }
    }
    return "";
}

bool Request::HasHeader(std::string_view name) const {
    for (const auto& kv : headers) {
        if (IEquals(kv.first, name)) {
            return true;
        }
    }
    return false;
}

std::string Request::Param(std::string_view name) const {
    auto it = params.find(std::string(name));
    return it == params.end() ? "" : it->second;
}

// Returning false from the callback ends the walk, so the first of repeated names wins: "a=1&a=2"
// gives 1, where QueryAll gives both.
std::string Request::Query(std::string_view name) const {
    std::string out;
    EachQuery(raw_query, [&](const std::string& k, const std::string& v) {
        if (k == name) {
            out = v;
            return false;
        }
        return true;
    });
    return out;
}

std::vector<std::string> Request::QueryAll(std::string_view name) const {
    std::vector<std::string> out;
    EachQuery(raw_query, [&](const std::string& k, const std::string& v) {
        if (k == name) {
            out.push_back(v);
        }
        return true;
    });
    return out;
}

bool Request::HasQuery(std::string_view name) const {
    bool found = false;
    EachQuery(raw_query, [&](const std::string& k, const std::string&) {
        found = k == name;
        return !found;
    });
    return found;
}

base::Result<std::string> Request::Body() const {
    if (body_file.empty()) {
        return body;
    }
    // Read from the disk: on the worker pool from a fiber.
    return base::Blocking([this]() -> base::Result<std::string> {
        std::ifstream in(body_file, std::ios::binary);
        if (!in) {
            return base::ErrBodyGone();
        }
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    });
}

namespace {

constexpr std::size_t kValueLimit = 1024 * 1024;
// Bounds how far the search for a part's blank line goes on reading.
constexpr std::size_t kPartHeaderLimit = 16 * 1024;
constexpr std::size_t kReadChunk = 256 * 1024;

// The body seen through a window that moves forward: the whole of it when it
// is in memory, else a bounded buffer refilled from the file.
class BodyWindow {
public:
    explicit BodyWindow(std::string_view mem) : mem_(mem) {}
    explicit BodyWindow(int fd) : fd_(fd) {}

    // In file mode a view taken here is invalid after More, which shifts and may reallocate the
    // buffer. In memory mode it points into the caller's string.
    std::string_view View() const {
        return fd_ < 0 ? mem_.substr(pos_) : std::string_view(buf_).substr(pos_);
    }
    // n must not exceed the size of the view, or the next substr throws.
    void Consume(std::size_t n) { pos_ += n; }
    // Reads more of the body; false at its end or on a read error.
    bool More() {
        if (fd_ < 0) {
            return false;
        }
        // Dropping the consumed bytes first keeps the buffer to the unread tail plus one chunk.
        buf_.erase(0, pos_);
        pos_ = 0;
        std::size_t have = buf_.size();
        buf_.resize(have + kReadChunk);
        ssize_t n = 0;
        do {
            n = ::read(fd_, buf_.data() + have, kReadChunk);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            failed_ = true;
        }
        buf_.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
        return n > 0;
    }
    bool Failed() const { return failed_; }

private:
    std::string_view mem_;
    int fd_ = -1;
    std::string buf_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// Closes its descriptor at scope end, which covers the early error returns of the parser. Copying
// is barred because two owners would close the same number twice.
struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// A read error also makes More return false, so it is told apart here from a body that really
// ended or was malformed.
base::Error ReadFailure(const BodyWindow& w, base::Error eof) {
    if (w.Failed()) {
        return base::ErrMultipartRead(std::strerror(errno));
    }
    return eof;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Works in stages: skip to the first delimiter, then for each part read its headers and pass its
// data on until the next delimiter, and stop at the closing one. Data is consumed as it goes, so a
// large body in a file need not sit in memory whole. On error the temporary files made so far stay
// listed in files, which removes them later.
base::Result<MultipartForm> ParseMultipart(BodyWindow& w,
                                           const std::string& boundary,
                                           RequestFiles& files) {
    const std::string delim = "--" + boundary;
    const std::string next_delim = "\r\n" + delim;
    MultipartForm form;
    // Up to the first delimiter; what comes before it is ignored.
    while (true) {
        auto v = w.View();
        auto hit = v.find(delim);
        if (hit != std::string_view::npos) {
            w.Consume(hit + delim.size());
            break;
        }
        // The delimiter may straddle two reads, so its length less one stays in the window. With
        // "--AB", 4 bytes, a window of 10 without a hit gives up 7.
        w.Consume(v.size() - std::min(v.size(), delim.size() - 1));
        if (!w.More()) {
            return ReadFailure(w, base::ErrMultipartEof());
        }
    }
    while (true) {
        // Two bytes decide what follows a delimiter: "--" ends the form, a line break starts a
        // part.
        while (w.View().size() < 2 && w.More()) {
        }
        auto v = w.View();
        if (v.substr(0, 2) == "--") {
            break;  // closing delimiter
        }
        if (v.substr(0, 2) != "\r\n") {
            return ReadFailure(w, base::ErrMultipartDelimiter());
        }
        w.Consume(2);
        std::size_t head_end = std::string_view::npos;
        while ((head_end = w.View().find("\r\n\r\n")) == std::string_view::npos) {
            if (w.View().size() > kPartHeaderLimit || !w.More()) {
                return ReadFailure(w, base::ErrMultipartHeader());
            }
        }
        std::string_view head = w.View().substr(0, head_end);
        // Copied out of the window, since head is lost once More runs for the data below.
        std::string disposition, ctype;
        std::size_t hp = 0;
        while (hp < head.size()) {
            auto eol = head.find("\r\n", hp);
            auto line =
                head.substr(hp, eol == std::string_view::npos ? std::string_view::npos : eol - hp);
            hp = eol == std::string_view::npos ? head.size() : eol + 2;
            auto colon = line.find(':');
            if (colon == std::string_view::npos) {
                continue;
            }
            auto name = line.substr(0, colon);
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') {
                value.remove_prefix(1);
            }
            if (IEquals(name, "Content-Disposition")) {
                disposition = std::string(value);
            } else if (IEquals(name, "Content-Type")) {
                ctype = std::string(value);
            }
        }
        w.Consume(head_end + 4);
        std::string field = HeaderParam(disposition, "name");
        // Presence alone decides, so filename="" still makes a file entry, of size 0 when no data
        // came.
        bool is_file = disposition.find("filename") != std::string::npos;

        // The part's data goes straight to its own file, or to a capped value.
        MultipartFile file;
        std::string value;
        Fd out;
        if (is_file) {
            auto made = MakePrivateTemp("orvandel-part-");
            if (!made) {
                return made.error();
            }
            // The path is handed to files before a byte is written, so a failure below still gets
            // the file removed.
            out.fd = made->first;
            file.path = made->second;
            files.Add(file.path);
        }
        auto sink = [&](std::string_view data) -> base::Status {
            if (!is_file) {
                if (value.size() + data.size() > kValueLimit) {
                    return base::ErrMultipartValueSize(field);
                }
                value.append(data);
                return base::Ok();
            }
            if (!WriteAll(out.fd, data)) {
                return base::ErrMultipartFile("write", file.path, std::strerror(errno));
            }
            file.size += data.size();
            return base::Ok();
        };
        // The line break before a delimiter belongs to it, not to the data, hence next_delim. For
        // boundary AB that is 6 bytes, so a window of 100 without a hit passes on 95 and keeps 5.
        while (true) {
            auto d = w.View();
            auto hit = d.find(next_delim);
            if (hit != std::string_view::npos) {
                if (auto st = sink(d.substr(0, hit)); !st) {
                    return st.error();
                }
                w.Consume(hit + next_delim.size());
                break;
            }
            // Keep what could be the start of the delimiter for the next round.
            std::size_t ready = d.size() - std::min(d.size(), next_delim.size() - 1);
            if (auto st = sink(d.substr(0, ready)); !st) {
                return st.error();
            }
            w.Consume(ready);
            if (!w.More()) {
                return ReadFailure(w, base::ErrMultipartEof());
            }
        }
        if (is_file) {
            // Setting out.fd to -1 first keeps the destructor from closing the number again, by
            // which time another thread could own it. close is checked because some file systems
            // report a write error just then.
            if (::close(std::exchange(out.fd, -1)) != 0) {
                return base::ErrMultipartFile("close", file.path, std::strerror(errno));
            }
            file.field = std::move(field);
            file.filename = HeaderParam(disposition, "filename");
            file.content_type = std::move(ctype);
            form.files.push_back(std::move(file));
        } else {
            form.values[field].push_back(std::move(value));
        }
    }
    return form;
}

}  // namespace

// Returns an open descriptor and its path, both the caller's to release. The process id in the
// name is what RemoveLeftoverTemp reads back, so the layout of the name must change in both places
// together.
base::Result<std::pair<int, std::string>> MakePrivateTemp(std::string_view prefix) {
    const char* dir = std::getenv("TMPDIR");
    std::string tmpl = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/" +
                       std::string(prefix) + std::to_string(getpid()) + "-XXXXXX";
    // mkostemp replaces the X's in place, so it needs a writable buffer ending in a null;
    // afterwards buf, not tmpl, has the real name.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkostemp(buf.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        return base::ErrFile("create", tmpl, std::strerror(errno));
    }
    return std::make_pair(fd, std::string(buf.data()));
}

void RemoveLeftoverTemp() {
    // Ours: request bodies and parts (above) and util::TempDir's folders.
    static const char* const kPrefixes[] = {"orvandel-body-", "orvandel-part-", "zux-archive-",
                                            "zux-"};
    const char* env = std::getenv("TMPDIR");
    std::filesystem::path root = env != nullptr && *env ? env : "/tmp";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root, ec)) {
        std::string name = e.path().filename().string();
        for (const char* prefix : kPrefixes) {
            std::string_view p(prefix);
            if (name.compare(0, p.size(), p) != 0) {
                continue;
            }
            // prefix, pid, "-", random part: anything else is not ours.
            std::size_t i = p.size();
            std::size_t digits = i;
            while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) {
                ++digits;
            }
            // At most 9 digits, so the number fits both long and pid_t. "orvandel-part-4321-Ab"
            // has i = 14 and digits = 18, giving pid 4321. continue tries the next prefix, while
            // break is done with this entry.
            if (digits == i || digits - i > 9 || digits >= name.size() || name[digits] != '-') {
                continue;
            }
            pid_t pid = static_cast<pid_t>(std::stol(name.substr(i, digits - i)));
            struct stat st {};
            // lstat looks at a link itself, not its target, so the owner tested is that of the
            // entry to be removed.
            if (pid == getpid() || lstat(e.path().c_str(), &st) != 0 || st.st_uid != geteuid()) {
                break;
            }
            // Signal 0 sends nothing and just tests for the process. If the id has been reused by
            // a new process, the entry is kept.
            if (kill(pid, 0) == 0 || errno != ESRCH) {
                break;  // its process lives (or is not ours to ask about)
            }
            std::error_code rm;
            std::filesystem::remove_all(e.path(), rm);  // symlinks are not followed
            break;
        }
    }
}

// Paths in a MultipartFile are thus good just as long as this object lives. A path already gone is
// ignored.
RequestFiles::~RequestFiles() {
    for (const auto& p : paths_) {
        ::unlink(p.c_str());
    }
}

void RequestFiles::Add(std::string path) { paths_.push_back(std::move(path)); }

base::Result<MultipartForm> Request::Multipart() {
    std::string type = Header("Content-Type");
    // 19 is the length of "multipart/form-data"; the parameters come after it.
    if (type.size() < 19 || !IEquals(std::string_view(type).substr(0, 19), "multipart/form-data")) {
        return base::ErrNotMultipart();
    }
    std::string boundary = HeaderParam(type, "boundary");
    if (boundary.empty()) {
        return base::ErrNoBoundary();
    }
    if (!temp_files) {
        temp_files = std::make_shared<RequestFiles>();
    }
    // File parts are written to the disk (and a streamed body read from it):
    // on the worker pool from a fiber.
    return base::Blocking([&]() -> base::Result<MultipartForm> {
        if (body_file.empty()) {
            BodyWindow w{std::string_view(body)};
            return ParseMultipart(w, boundary, *temp_files);
        }
        // BodyWindow does not own the descriptor; in closes it once parsing returns.
        Fd in;
        in.fd = ::open(body_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (in.fd < 0) {
            return base::ErrBodyGone();
        }
        BodyWindow w{in.fd};
        return ParseMultipart(w, boundary, *temp_files);
    });
}

// Replaces the value of the first match and keeps the spelling of its name, else appends. Sending
// one name several times means adding to headers directly.
void Response::Set(std::string_view name, std::string value) {
    for (auto& [k, v] : headers) {
        if (IEquals(k, name)) {
            v = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::string(name), std::move(value));
}

std::string Response::Get(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (IEquals(k, name)) {
            return v;
        }
    }
    return "";
}

// json must be serialized already. Clearing body_view drops content set there earlier, so body
// holds the only content.
void Response::Json(int code, std::string json) {
    status = code;
    Set("Content-Type", "application/json");
    body = std::move(json);
    body_view = {};
}

void Response::Text(int code, std::string text) {
    status = code;
    Set("Content-Type", "text/plain; charset=utf-8");
    body = std::move(text);
    body_view = {};
}

// A code outside ReasonPhrase's table gets an empty body.
void Response::Status(int code) { Text(code, ReasonPhrase(code)); }

const char* ReasonPhrase(int s) {
    switch (s) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Request Entity Too Large";
        case 416:
            return "Range Not Satisfiable";
        case 422:
            return "Unprocessable Entity";
        case 426:
            return "Upgrade Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "";
    }
}

}  // namespace web
