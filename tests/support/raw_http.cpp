/*
 * Speaks HTTP/1.1 by hand over a blocking loopback socket. The constructor connects, Send writes
 * raw bytes, which RequestHead and Chunk can build, and Read takes one reply at a time. Bytes
 * received past the end of a reply stay in buf_ for the next Read, so replies sent back to back
 * are not lost. Readable looks at that buffer before the socket, while Closed drains the socket
 * alone.
 */
#include "tests/support/raw_http.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace testsupport {

RawConn::RawConn(int port, int timeout_seconds, const std::string& source) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (!source.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &local.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            return;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The limit holds for each recv or send call, not for a whole reply; it is set before connect
    // because on Linux the send timeout bounds that too.
    timeval tv{timeout_seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return;
    }
    // Set only once connect has succeeded, so that after a failure, where the descriptor is
    // already closed, the destructor does not close it again.
    fd_ = fd;
}

RawConn::~RawConn() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool RawConn::Readable() const {
    if (!buf_.empty()) {
        return true;
    }
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&p, 1, 0) > 0;
}

bool RawConn::Send(std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; without it SIGPIPE could end
        // the whole test process.
        ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

HttpReply RawConn::Read() {
    HttpReply r;
    char tmp[16 * 1024];
    std::size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) {
            return r;
        }
        buf_.append(tmp, static_cast<std::size_t>(n));
    }
    std::string head = buf_.substr(0, end);
    buf_.erase(0, end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string status_line = head.substr(0, line_end);
    // In "HTTP/1.1 200 OK" the version and a space take nine characters, so the status is at
    // offsets 9 to 11.
    if (status_line.size() >= 12) {
        r.status = std::stoi(status_line.substr(9, 3));
    }
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        std::size_t eol = head.find("\r\n", pos);
        std::string line =
            head.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? head.size() : eol + 2;
        auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string k = line.substr(0, colon);
        for (auto& c : k) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string v = line.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') {
            v.erase(0, 1);
        }
        r.headers[k] = v;
    }
    // Without a content-length the body is empty, which suits an interim 100.
    std::size_t want =
        r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
    while (buf_.size() < want) {
        ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) {
            break;
        }
        buf_.append(tmp, static_cast<std::size_t>(n));
    }
    r.body = buf_.substr(0, want);
    buf_.erase(0, std::min(want, buf_.size()));
    return r;
}

bool RawConn::Closed() {
    char tmp[4096];
    while (true) {
        ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
        if (n == 0) {
            return true;
        }
        // A timeout lands here too, with another errno, and counts as still open.
        if (n < 0) {
            return errno == ECONNRESET;
        }
    }
}

std::string RequestHead(const std::string& method,
                        const std::string& path,
                        const std::string& extra) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

std::string Chunk(std::string_view data) {
    return fmt::format("{:x}\r\n", data.size()) + std::string(data) + "\r\n";
}

}  // namespace testsupport
