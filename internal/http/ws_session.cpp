/*
 * Runs one websocket connection from handshake to close. The socket, the queue and the timers are
 * worked on the stream's executor, while the handlers are posted to a strand over the worker pool,
 * so a slow handler does not hold up reading. Run accepts the upgrade, starts Watch for pings and
 * then loops on reads; Send and SendBurst post frames to the queue, which WriteNext empties one
 * write at a time. closed_ is the shared end mark: once it is set new frames are refused and no
 * further write starts, and the failing read brings Run to on_close.
 */
#include "internal/http/ws_session.hpp"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

// The strand lets the handlers of this connection run one at a time and in posting order, although
// the pool has many threads.
WsSession::WsSession(beast::tcp_stream stream,
                     asio::thread_pool& pool,
                     std::string ip,
                     std::chrono::milliseconds ping_period)
    : ws_(std::move(stream)),
      strand_(asio::make_strand(pool)),
      ip_(std::move(ip)),
      ping_period_(ping_period) {}

bool WsSession::Send(std::string text) {
    if (closed_.load()) {
        return false;
    }
    // The place is reserved before the frame is posted, so senders on several threads cannot pass
    // the limit together. With 63 pending, fetch_add returns 63 and the frame is taken; with 64 it
    // returns 64, the add is undone and the frame refused.
    if (pending_.fetch_add(1) >= kQueueLimit) {
        pending_.fetch_sub(1);
        return false;
    }
    auto self = shared_from_this();
    asio::post(ws_.get_executor(), [self, t = std::move(text)]() mutable {
        self->queue_.push_back({std::move(t), true});
        if (!self->writing_) {
            self->WriteNext();
        }
    });
    // True means queued, not delivered: the connection may still end before the frame is written.
    return true;
}

bool WsSession::SendBurst(std::vector<std::string> frames) {
    if (closed_.load()) {
        return false;
    }
    // Not held against the queue limit: live frames that follow the snapshot
    // still have their 64 places.
    auto self = shared_from_this();
    asio::post(ws_.get_executor(), [self, f = std::move(frames)]() mutable {
        for (auto& t : f) {
            self->queue_.push_back({std::move(t), false});
        }
        if (!self->writing_) {
            self->WriteNext();
        }
    });
    return true;
}

// Goes through the same strand as the messages, so on_note does not run at the same time as
// another handler of this connection.
void WsSession::Note(WsNote what, std::string text) {
    if (h_ == nullptr || !h_->on_note) {
        return;
    }
    auto self = shared_from_this();
    asio::post(strand_, [self, what, t = std::move(text)]() mutable {
        self->h_->on_note(self, what, std::move(t));
    });
}

// Ends the connection without a close frame. Closing the socket makes the pending read fail, which
// takes Run to its cleanup and on_close; closed_ is set first so that the operations this cuts off
// are not noted as failures of their own.
void WsSession::Abort() {
    closed_.store(true);
    boost::system::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
}

asio::awaitable<void> WsSession::Watch() {
    auto self = shared_from_this();
    while (!closed_.load()) {
        ticker_->expires_after(ping_period_);
        boost::system::error_code ec;
        co_await ticker_->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (ec || closed_.load()) {
            co_return;
        }
        // With a period of 5 s, the first tick that finds more than 15 s of silence ends the
        // connection.
        if (std::chrono::steady_clock::now() - heard_ > 3 * ping_period_) {
            Note(WsNote::kPingFailed, "no pong");
            Abort();
            co_return;
        }
        // The stream allows one outstanding ping, so a tick that finds the last one still being
        // written sends none.
        if (!pinging_) {
            pinging_ = true;
            ws_.async_ping({}, [self](boost::system::error_code e) {
                self->pinging_ = false;
                if (e && !self->closed_.load()) {
                    self->Note(WsNote::kPingFailed, e.message());
                    self->Abort();
                }
            });
        }
    }
}

void WsSession::Close() {
    auto self = shared_from_this();
    asio::post(ws_.get_executor(), [self] {
        // The exchange lets one call start the closing handshake. Frames still queued are dropped,
        // as WriteNext stops once closed_ is set.
        if (self->closed_.exchange(true)) {
            return;
        }
        self->ws_.async_close(beast::websocket::close_code::normal,
                              [self](boost::system::error_code) {});
    });
}

asio::awaitable<void> WsSession::Run(bhttp::request<bhttp::empty_body> msg,
                                     Request req,
                                     const WsHandlers* h) {
    auto self = shared_from_this();
    h_ = h;
    // Liveness is ours (Watch): pings on a fixed period and a pong limit.
    beast::websocket::stream_base::timeout limits{};
    // Also bounds the closing handshake that Close starts, which Watch no longer guards because it
    // stops when closed_ is set.
    limits.handshake_timeout = std::chrono::seconds(30);
    limits.idle_timeout = beast::websocket::stream_base::none();
    limits.keep_alive_pings = false;
    ws_.set_option(limits);
    // The handshake names no library version.
    ws_.set_option(
        beast::websocket::stream_base::decorator([](beast::websocket::response_type& res) {
            res.set(bhttp::field::server, "Orvandel CBT");
        }));
    boost::system::error_code ec;
    co_await ws_.async_accept(msg, asio::redirect_error(asio::use_awaitable, ec));
    // A failed handshake returns before on_open is posted, so on_close is not called either.
    if (ec) {
        co_return;
    }
    heard_ = std::chrono::steady_clock::now();
    // Captures this and not self: the callback is stored in ws_, a member of the session, and a
    // shared pointer there would keep the session alive through itself.
    ws_.control_callback([this](beast::websocket::frame_type, beast::string_view) {
        heard_ = std::chrono::steady_clock::now();
    });
    // Both timers must exist before on_open is posted, since that handler may call Send and
    // WriteNext uses write_deadline_ unchecked.
    ticker_ = std::make_unique<asio::steady_timer>(ws_.get_executor());
    write_deadline_ = std::make_unique<asio::steady_timer>(ws_.get_executor());
    asio::co_spawn(ws_.get_executor(), Watch(), asio::detached);
    // on_open runs on the pool while Run goes on reading, so the request is shared to live until
    // that handler is done.
    auto shared_req = std::make_shared<Request>(std::move(req));
    asio::post(strand_, [self, h, shared_req] {
        if (h->on_open) {
            h->on_open(self, *shared_req);
        }
    });
    beast::flat_buffer buffer;
    while (true) {
        co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            break;
        }
        heard_ = std::chrono::steady_clock::now();
        if (!ws_.got_text()) {
            buffer.consume(buffer.size());
            Note(WsNote::kNotText, "");
            continue;
        }
        std::string text = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        asio::post(strand_, [self, h, t = std::move(text)]() mutable {
            if (h->on_message) {
                h->on_message(self, std::move(t));
            }
        });
    }
    if (ec == beast::websocket::error::closed) {
        Note(WsNote::kPeerClosed, std::to_string(ws_.reason().code));
    }
    closed_.store(true);
    // Cancelling wakes Watch and the deadline wait at once; each holds the session alive until its
    // timer ends.
    ticker_->cancel();
    write_deadline_->cancel();
    ws_.control_callback();
    // Posted after the last message, so the strand runs on_close behind every on_message already
    // waiting.
    asio::post(strand_, [self, h] {
        if (h->on_close) {
            h->on_close(self);
        }
    });
}

void WsSession::WriteNext() {
    if (queue_.empty() || closed_.load()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    auto self = shared_from_this();
    // A deadline that has already expired can no longer be cancelled, and its handler may run
    // after the next write began. If the handler of write 7 runs during write 8, the numbers
    // differ and it does nothing.
    const std::uint64_t seq = ++write_seq_;
    write_deadline_->expires_after(kWriteLimit);
    write_deadline_->async_wait([self, seq](boost::system::error_code ec) {
        if (!ec && self->writing_ && self->write_seq_ == seq) {
            self->Note(WsNote::kWriteFailed, "write deadline passed");
            self->Abort();
        }
    });
    ws_.text(true);
    // The frame stays at the front until the write completes, because the buffer points into its
    // text; push_back on a deque does not move it.
    ws_.async_write(asio::buffer(queue_.front().text),
                    [self](boost::system::error_code ec, std::size_t) {
                        // The place is given back when the write ends, failed or not, so the frame
                        // being written still counts among the 64.
                        if (self->queue_.front().counted) {
                            self->pending_.fetch_sub(1);
                        }
                        self->queue_.pop_front();
                        if (ec) {
                            // The read then fails too, and the connection
                            // leaves the hub the usual way.
                            self->writing_ = false;
                            self->write_deadline_->cancel();
                            if (!self->closed_.load()) {
                                self->Note(WsNote::kWriteFailed, ec.message());
                            }
                            self->Abort();
                            return;
                        }
                        self->WriteNext();
                        // Cancelled only when no write followed; otherwise this would stop the
                        // deadline WriteNext has just set for the next frame.
                        if (!self->writing_) {
                            self->write_deadline_->cancel();
                        }
                    });
}

}  // namespace web
