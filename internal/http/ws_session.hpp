#pragma once

// Internal to internal/http: one accepted websocket connection. Only the web
// layer's own sources include this header (it brings in Beast).

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "internal/http/web.hpp"

namespace web {

class WsSession final : public WsConn, public std::enable_shared_from_this<WsSession> {
public:
    static constexpr int kQueueLimit = kWsQueueFrames;

    // Pings every ping_period; a peer silent (no pong, no frame) for three
    // periods, or a frame write that takes longer than kWriteLimit, ends the
    // connection, so a dead peer never holds a writer or its queue.
    WsSession(boost::beast::tcp_stream stream,
              boost::asio::thread_pool& pool,
              std::string ip,
              std::chrono::milliseconds ping_period);

    static constexpr std::chrono::seconds kWriteLimit{10};

    bool Send(std::string text) override;
    bool SendBurst(std::vector<std::string> frames) override;
    bool Closed() const override { return closed_.load(); }
    void Close() override;
    const std::string& ClientIp() const override { return ip_; }

    // Completes the handshake of the upgrade request, then reads frames until
    // the connection ends; the handlers run in order on the worker pool.
    boost::asio::awaitable<void> Run(
        boost::beast::http::request<boost::beast::http::empty_body> msg,
        Request req,
        const WsHandlers* h);

private:
    struct Queued {
        std::string text;
        bool counted;  // held against kQueueLimit (a snapshot's frames are not)
    };

    void WriteNext();
    void Note(WsNote what, std::string text);
    boost::asio::awaitable<void> Watch();
    void Abort();

    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::asio::strand<boost::asio::thread_pool::executor_type> strand_;
    std::string ip_;
    const WsHandlers* h_ = nullptr;
    // Touched on the connection's own thread only, as are the fields up to
    // pending_.
    std::deque<Queued> queue_;
    bool writing_ = false;
    bool pinging_ = false;
    std::uint64_t write_seq_ = 0;  // tells a stale deadline from the live one
    std::chrono::milliseconds ping_period_;
    std::chrono::steady_clock::time_point heard_;  // last frame or pong
    std::unique_ptr<boost::asio::steady_timer> ticker_;
    std::unique_ptr<boost::asio::steady_timer> write_deadline_;
    std::atomic<int> pending_{0};
    std::atomic<bool> closed_{false};
};

}  // namespace web
