// The websocket and streamed-reply hooks of the web layer, with minimal clients.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "internal/http/web.hpp"
#include "tests/support/server.hpp"

namespace {

// Returns a socket the caller must close, or -1 if the connection fails. The five-second receive
// timeout turns a missing reply into a failed read instead of a hanging test.
int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads one byte at a time so as to stop exactly after the blank line: the server's first frame
// may follow at once and has to stay in the socket for ReadText. On a close or timeout it returns
// what has come so far.
std::string ReadHead(int fd) {
    std::string got;
    char c;
    while (got.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) {
        got.push_back(c);
    }
    return got;
}

// Each line in extra must bring its own CRLF, as the blank line that ends the head follows
// directly.
std::string Handshake(int fd, const std::string& path, const std::string& extra = "") {
    std::string req =
        "GET " + path +
        " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
        extra + "\r\n";
    send(fd, req.data(), req.size(), 0);
    return ReadHead(fd);
}

// Sends one unfragmented text frame. The text may have at most 125 bytes, since 126 and 127 in the
// length field announce a longer length that is not written here.
void SendText(int fd, const std::string& text) {
    std::string f;
    // 0x80 marks the final fragment and 1 is the opcode for text.
    f.push_back(static_cast<char>(0x81));
    // The top bit says the payload is masked, which the protocol demands of clients; "satu" gives
    // 0x84.
    f.push_back(static_cast<char>(0x80 | text.size()));  // short, masked
    const unsigned char mask[4] = {1, 2, 3, 4};
    f.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        f.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
    }
    send(fd, f.data(), f.size(), 0);
}

// Expects a short frame from the server, which comes unmasked, so the payload follows the two
// header bytes directly. Failures come back as marker texts that show up in the comparison.
std::string ReadText(int fd) {
    unsigned char h[2];
    if (recv(fd, h, 2, MSG_WAITALL) != 2) {
        return "<closed>";
    }
    std::size_t n = h[1] & 0x7F;
    std::string out(n, '\0');
    if (n > 0 && recv(fd, out.data(), n, MSG_WAITALL) != static_cast<ssize_t>(n)) {
        return "<short>";
    }
    return out;
}

TEST(Websocket, GuardedEchoAndRefusal) {
    web::Options opt;
    opt.network_threads = 1;
    opt.worker_threads = 2;
    web::App app(opt);
    // Returning false ends the request with the status set here, before any upgrade takes place.
    web::Guard need_key = [](web::Request& r, web::Response& s) {
        if (r.Header("X-Key") != "k") {
            s.Status(401);
            return false;
        }
        return true;
    };
    web::WsHandlers h;
    h.on_open = [](const std::shared_ptr<web::WsConn>& c, web::Request& r) {
        c->Send("halo " + r.Header("X-Key"));
    };
    h.on_message = [](const std::shared_ptr<web::WsConn>& c, std::string m) {
        c->Send("echo:" + m);
    };
    app.AddWebsocket("/ws/message", {need_key}, h);
    auto port = app.Start("127.0.0.1", "0");
    ASSERT_TRUE(port.has_value()) << port.error().message;

    int fd = Connect(*port);
    ASSERT_GE(fd, 0);
    std::string head = Handshake(fd, "/ws/message", "X-Key: k\r\n");
    EXPECT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
    EXPECT_EQ(ReadText(fd), "halo k");
    // Both messages go out before a reply is read, so with two workers they could overtake each
    // other if the server did not keep them in order.
    SendText(fd, "satu");
    SendText(fd, "dua");
    EXPECT_EQ(ReadText(fd), "echo:satu");
    EXPECT_EQ(ReadText(fd), "echo:dua") << "messages of one connection stay in order";
    close(fd);

    int refused = Connect(*port);
    std::string no = Handshake(refused, "/ws/message");
    EXPECT_EQ(no.rfind("HTTP/1.1 401", 0), 0u) << no;
    close(refused);

    auto plain =
        testsupport::Http("GET", "http://127.0.0.1:" + std::to_string(*port) + "/ws/message");
    EXPECT_EQ(plain.status, 404) << "a plain request is not a websocket route";
    app.Stop();
}

}  // namespace

namespace {

TEST(StreamedReply, ChunksArriveInOrder) {
    web::Options opt;
    opt.network_threads = 1;
    opt.worker_threads = 2;
    web::App app(opt);
    app.Add("GET", "/stream", {}, [](web::Request&, web::Response& res) {
        res.Set("Content-Type", "text/event-stream");
        // Shared, because the callback runs after the handler has returned and its locals are
        // gone.
        auto n = std::make_shared<int>(0);
        res.stream = [n](std::string& chunk) {
            ++*n;
            chunk = "data: " + std::to_string(*n) + "\n\n";
            // False means this was the last chunk, but the chunk is still sent: the calls return
            // true, true, false and the body holds all three.
            return *n < 3;
        };
    });
    auto port = app.Start("127.0.0.1", "0");
    ASSERT_TRUE(port.has_value()) << port.error().message;
    // Gzip is offered on purpose; otherwise a missing content-encoding would prove nothing.
    auto r = testsupport::Http("GET", "http://127.0.0.1:" + std::to_string(*port) + "/stream",
                               {"Accept-Encoding: gzip"});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "data: 1\n\ndata: 2\n\ndata: 3\n\n");
    EXPECT_EQ(r.Header("transfer-encoding"), "chunked");
    EXPECT_TRUE(r.Header("content-encoding").empty()) << "a stream is never compressed";
    app.Stop();
}

}  // namespace
