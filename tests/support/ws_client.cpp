/*
 * Speaks the client side of the websocket protocol over a blocking socket, with poll supplying the
 * timeouts. The constructor does the handshake, and Fill then appends whatever arrives to buf_,
 * from which ReadText cuts whole frames. WaitClosed and Close are built on ReadText, so pings are
 * handled while they wait as well. A failed connection leaves fd_ at -1, which turns sending and
 * filling into no-ops.
 */
#include "tests/support/ws_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace testsupport {

WsClient::WsClient(int port, const std::string& target) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd_);
        // Marks the object as unconnected, so the destructor does not close the descriptor a
        // second time. Status stays 0.
        fd_ = -1;
        return;
    }
    std::string head = "GET " + target +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       "Sec-WebSocket-Version: 13\r\n\r\n";
    // MSG_NOSIGNAL makes a send to a closed peer return an error, where SIGPIPE would otherwise
    // end the whole test process.
    if (::send(fd_, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
        return;
    }
    // A fixed end time for the whole handshake, so a reply that trickles in cannot extend the wait
    // with each piece.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (buf_.find("\r\n\r\n") == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || !Fill(static_cast<int>(left))) {
            return;
        }
    }
    auto at = buf_.find("\r\n\r\n");
    if (buf_.size() > 12) {
        // In "HTTP/1.1 101" the code starts at offset 9, after the eight characters of the version
        // and a space.
        status_ = std::stoi(buf_.substr(9, 3));
    }
    // Removes the headers only. Frames that arrived in the same read stay in buf_ for the first
    // ReadText.
    buf_.erase(0, at + 4);
}

// Drops the connection without a close frame; call Close first for an orderly end.
WsClient::~WsClient() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Does at most one read, so true means some bytes came, not a whole frame. A timeout leaves
// closed_ alone, while end of stream or a read error sets it.
bool WsClient::Fill(int timeout_ms) {
    if (fd_ < 0 || closed_) {
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) {
        return false;
    }
    char tmp[16384];
    auto n = ::recv(fd_, tmp, sizeof(tmp), 0);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    buf_.append(tmp, static_cast<std::size_t>(n));
    return true;
}

void WsClient::SendFrame(int opcode, const std::string& payload) {
    if (fd_ < 0) {
        return;
    }
    std::string f;
    // 0x80 marks the frame as final, so a pong, opcode 0xA, starts with 0x8A.
    f.push_back(static_cast<char>(0x80 | opcode));
    // The protocol requires client frames to be masked, but a constant mask will do, since it is
    // sent along with the frame.
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    if (payload.size() < 126) {
        f.push_back(static_cast<char>(0x80 | payload.size()));
    } else {
        // The value 126 says that the length follows in two bytes, high byte first: 300 is sent as
        // 0x01 0x2C.
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>((payload.size() >> 8) & 0xff));
        f.push_back(static_cast<char>(payload.size() & 0xff));
    }
    f.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        f.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    }
    (void)::send(fd_, f.data(), f.size(), MSG_NOSIGNAL);
}

// Looks at the buffer before waiting, so a frame already received is returned even with a timeout
// of 0 or after the stream has ended.
std::optional<std::string> WsClient::ReadText(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        // A whole frame in the buffer? Server frames are never masked.
        if (buf_.size() >= 2) {
            auto b0 = static_cast<unsigned char>(buf_[0]);
            auto b1 = static_cast<unsigned char>(buf_[1]);
            std::size_t len = b1 & 0x7f;
            std::size_t head = 2;
            if (len == 126 && buf_.size() >= 4) {
                len = (static_cast<unsigned char>(buf_[2]) << 8) |
                      static_cast<unsigned char>(buf_[3]);
                head = 4;
            } else if (len == 127 && buf_.size() >= 10) {
                len = 0;
                for (int i = 2; i < 10; ++i) {
                    len = (len << 8) | static_cast<unsigned char>(buf_[i]);
                }
                head = 10;
            }
            // False while the extended length bytes are still on their way: len is then just the
            // marker 126 or 127 and must not be taken as a size.
            bool sized = (b1 & 0x7f) < 126 || head > 2;
            if (sized && buf_.size() >= head + len) {
                std::string payload = buf_.substr(head, len);
                buf_.erase(0, head + len);
                int op = b0 & 0x0f;
                if (op == 0x9) {
                    if (answer_pings_) {
                        SendFrame(0xA, payload);
                    }
                    // Goes back to the buffer with the same end time, so a stream of pings does
                    // not reset the timeout once the buffer runs dry.
                    continue;
                }
                if (op == 0x8) {
                    closed_ = true;
                    return std::nullopt;
                }
                if (op == 0x1) {
                    return payload;
                }
                // Frames of any other opcode, such as binary ones, are consumed and dropped.
                continue;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || !Fill(static_cast<int>(left))) {
            return std::nullopt;
        }
    }
}

bool WsClient::WaitClosed(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // ReadText sets closed_ on a close frame, and Fill sets it when the stream ends; either one
    // finishes the wait.
    while (!closed_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            return false;
        }
        (void)ReadText(static_cast<int>(left));
    }
    return true;
}

void WsClient::Close() {
    // The payload is status code 1000, normal closure, high byte first: 0x03E8. Only the sending
    // half is shut down next, so the server's answer can still be read for up to two seconds.
    SendFrame(0x8, std::string("\x03\xe8", 2));
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_WR);
        (void)WaitClosed(2000);
        ::close(fd_);
        // Keeps the destructor from closing the descriptor again and makes a second Close
        // harmless.
        fd_ = -1;
    }
}

}  // namespace testsupport
