#pragma once

// A small websocket client over one loopback connection: the handshake,
// masked client frames, automatic pongs. Enough to watch what a server sends.

#include <optional>
#include <string>

namespace testsupport {

class WsClient {
public:
    // Connects and sends the upgrade request for target (path and query).
    WsClient(int port, const std::string& target);
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    // The handshake's status: 101 when upgraded, 0 when nothing came.
    int Status() const { return status_; }
    // The next text frame within timeout_ms, answering pings meanwhile;
    // nullopt on timeout or when the server closed.
    std::optional<std::string> ReadText(int timeout_ms);
    // Whether the server closes the connection within timeout_ms (frames that
    // come first are read and dropped).
    bool WaitClosed(int timeout_ms);
    bool ServerClosed() const { return closed_; }
    // Sends a close frame and ends the connection.
    void Close();
    // Stops answering pings (a peer that went silent).
    void SetAnswerPings(bool on) { answer_pings_ = on; }

private:
    bool Fill(int timeout_ms);
    void SendFrame(int opcode, const std::string& payload);

    int fd_ = -1;
    int status_ = 0;
    bool closed_ = false;
    bool answer_pings_ = true;
    std::string buf_;
};

}  // namespace testsupport
