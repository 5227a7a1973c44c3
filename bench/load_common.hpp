// What the native load generators of bench/ share: clocks, their own CPU,
// the files they signal through, percentiles, the few JSON bits they read
// and write, and reading a reply off a keep-alive connection with the
// kernel's receive stamp. Header only: each generator is one small
// executable that needs nothing but Asio.
#pragma once

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace bench {

// A command line option's setter: "--name value" stores the value in the
// field, read as the field's type; a list field takes each value given.
using Flag = std::function<void(const std::string&)>;

template <typename T>
Flag Set(T& field) {
    return [&field](const std::string& v) {
        if constexpr (std::is_same_v<T, std::string>) {
            field = v;
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            field.push_back(v);
        } else if constexpr (std::is_floating_point_v<T>) {
            field = static_cast<T>(std::stod(v));
        } else {
            field = static_cast<T>(std::stol(v));
        }
    };
}

// Reads "--name value" pairs; false on a name not in flags, a value
// missing or one that is not a number where a number is due.
inline bool ParseFlags(int argc, char** argv, const std::map<std::string, Flag>& flags) {
    if (argc % 2 != 1) {
        return false;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        auto f = flags.find(argv[i]);
        if (f == flags.end()) {
            return false;
        }
        try {
            f->second(argv[i + 1]);
        } catch (const std::logic_error&) {
            return false;
        }
    }
    return true;
}

// Wall-clock seconds, the clock of the kernel's receive stamps.
inline double WallNow() {
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

inline void Touch(const std::string& path) {
    if (!path.empty()) {
        std::ofstream(path) << "1\n";
    }
}

inline double CpuSeconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

inline double Pct(std::vector<float>& xs, double p) {
    if (xs.empty()) {
        return 0;
    }
    std::size_t k = std::min(xs.size() - 1, static_cast<std::size_t>(xs.size() * p / 100));
    std::nth_element(xs.begin(), xs.begin() + k, xs.end());
    return xs[k];
}

inline bool HasPrefix(std::string_view line, std::string_view lower) {
    return line.size() >= lower.size() &&
           std::equal(lower.begin(), lower.end(), line.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

// The value of "key": in a JSON reply, a string's raw text or a bare token;
// enough to name a failed reply or take a token, not a JSON reader.
inline std::string JsonField(std::string_view body, std::string_view key) {
    std::string pat = "\"" + std::string(key) + "\"";
    auto at = body.find(pat);
    if (at == std::string_view::npos) {
        return "";
    }
    at = body.find(':', at + pat.size());
    if (at == std::string_view::npos) {
        return "";
    }
    ++at;
    while (at < body.size() && body[at] == ' ') {
        ++at;
    }
    if (at < body.size() && body[at] == '"') {
        std::string out;
        for (++at; at < body.size() && body[at] != '"'; ++at) {
            if (body[at] == '\\' && at + 1 < body.size()) {
                ++at;
            }
            out += body[at];
        }
        return out;
    }
    auto end = body.find_first_of(",}", at);
    return std::string(body.substr(at, end == std::string_view::npos ? end : end - at));
}

// Cuts to at most n bytes without splitting a UTF-8 character.
inline std::string Cut(std::string s, std::size_t n) {
    if (s.size() > n) {
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) {
            --n;
        }
        s.resize(n);
    }
    return s;
}

// A failed reply as "status code message", for counting the kinds.
inline std::string Why(int status, std::string_view body) {
    std::string out = std::to_string(status);
    if (!body.empty() && body.front() == '{') {
        return out + " " + JsonField(body, "code") + " " + Cut(JsonField(body, "message"), 60);
    }
    std::string shown;
    for (char c : body.substr(0, 40)) {
        shown += (c >= 0x20 && c < 0x7f) ? c : '.';
    }
    return out + " '" + shown + "'";
}

inline std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A connected client socket as the generators use it: no Nagle delay on
// the request, non-blocking for the direct send and receive calls, and
// the kernel's receive stamp on every read.
inline void PrepareSocket(boost::asio::ip::tcp::socket& sock) {
    boost::system::error_code ig;
    sock.set_option(boost::asio::ip::tcp::no_delay(true), ig);
    sock.non_blocking(true, ig);
    int on = 1;
    ::setsockopt(sock.native_handle(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

// One recvmsg into buf; stamp is when the kernel received the bytes (0
// when it gave no stamp). Returns what recvmsg returns.
inline ssize_t RecvStamped(int fd, char* buf, std::size_t size, double& stamp) {
    iovec iov{buf, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &msg, 0);
    stamp = 0;
    if (n > 0) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                stamp = ts.tv_sec + ts.tv_nsec / 1e9;
            }
        }
    }
    return n;
}

// The reply being read off a keep-alive connection: its head, then the
// body bytes still due. Only the head is copied, and the body only when it
// is wanted or the reply failed.
class ReplyReader {
public:
    void Reset(bool keep_body) {
        head_.clear();
        body_.clear();
        if (body_.capacity() > (1 << 16)) {
            std::string().swap(body_);
        }
        in_body_ = false;
        chunked_ = false;
        matched_ = 0;
        status_ = 0;
        body_left_ = 0;
        keep_body_ = keep_body;
    }

    // True when the reply is complete.
    bool Feed(const char* p, std::size_t n) {
        if (!in_body_) {
            static constexpr char kEnd[] = "\r\n\r\n";
            std::size_t i = 0;
            for (; i < n && matched_ < 4; ++i) {
                if (p[i] == kEnd[matched_]) {
                    ++matched_;
                } else {
                    matched_ = p[i] == '\r' ? 1 : 0;
                }
            }
            head_.append(p, i);
            if (matched_ < 4) {
                return false;
            }
            ReadHead();
            return Body(p + i, n - i);
        }
        return Body(p, n);
    }

    // Any byte of the reply has come.
    bool Started() const { return !head_.empty(); }
    int Status() const { return status_; }
    // A chunked reply would be misread: the servers measured answer these
    // routes with a length.
    bool Chunked() const { return chunked_; }
    const std::string& Kept() const { return body_; }

private:
    void ReadHead() {
        const std::size_t end = head_.size() - 4;
        in_body_ = true;
        auto sp = head_.find(' ');
        status_ = sp == std::string::npos ? 0 : std::atoi(head_.c_str() + sp + 1);
        for (std::size_t at = head_.find("\r\n"); at < end; at = head_.find("\r\n", at + 2)) {
            std::string_view line(head_.data() + at + 2, end - at - 2);
            if (HasPrefix(line, "content-length:")) {
                body_left_ = std::strtoull(line.data() + 15, nullptr, 10);
            } else if (HasPrefix(line, "transfer-encoding:")) {
                chunked_ = true;
            }
        }
    }

    bool Body(const char* p, std::size_t n) {
        std::size_t take = std::min(n, body_left_);
        if (keep_body_ || status_ != 200) {
            body_.append(p, take);
        }
        body_left_ -= take;
        return body_left_ == 0;
    }

    std::string head_, body_;
    bool in_body_ = false, chunked_ = false, keep_body_ = false;
    int matched_ = 0;  // bytes of the blank line that ends the head seen so far
    int status_ = 0;
    std::size_t body_left_ = 0;
};

}  // namespace bench
