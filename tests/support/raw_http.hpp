#pragma once

// A bare HTTP/1.1 client over one loopback connection, for tests that must
// control what is sent when: a body sent in pieces, or not at all.

#include <string>
#include <string_view>

#include "tests/support/server.hpp"

namespace testsupport {

class RawConn {
public:
    // source: the local loopback address to connect from ("" for any).
    explicit RawConn(int port, int timeout_seconds = 10, const std::string& source = "");
    ~RawConn();
    RawConn(const RawConn&) = delete;
    RawConn& operator=(const RawConn&) = delete;

    bool Connected() const { return fd_ >= 0; }
    // False once the server has closed or reset the connection.
    bool Send(std::string_view data);
    // Whether the server has sent something (or ended) that waits unread.
    bool Readable() const;
    // One reply (an interim 100 too): status 0 when none came in time.
    HttpReply Read();
    // Whether the server ends the connection (EOF or reset) within the timeout.
    bool Closed();

private:
    int fd_ = -1;
    std::string buf_;
};

// The bytes of an HTTP/1.1 request head; extra holds whole header lines.
std::string RequestHead(const std::string& method,
                        const std::string& path,
                        const std::string& extra);

// One chunk of a chunked body.
std::string Chunk(std::string_view data);

}  // namespace testsupport
