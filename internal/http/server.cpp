#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <atomic>
#include <deque>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sched.h>
#include <optional>
#include <thread>
#include <unistd.h>

#include "internal/http/app_impl.hpp"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Runs f on the worker pool and resumes the coroutine on its own executor.
template <typename F>
asio::awaitable<void> OnPool(asio::thread_pool& pool, F f) {
    auto ex = co_await asio::this_coro::executor;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&pool, &f, ex](auto handler) mutable {
            asio::post(pool, [&f, ex, handler = std::move(handler)]() mutable {
                f();
                asio::post(ex, std::move(handler));
            });
        },
        asio::use_awaitable);
}

std::string TempBodyPath() {
    const char* dir = std::getenv("TMPDIR");
    std::string tmpl = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/orvandel-body-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());  // mode 0600
    if (fd < 0) {
        return "";
    }
    close(fd);
    return std::string(buf.data());
}

class WsSession final : public WsConn, public std::enable_shared_from_this<WsSession> {
public:
    static constexpr int kQueueLimit = 64;

    WsSession(beast::tcp_stream stream, asio::thread_pool& pool, std::string ip)
        : ws_(std::move(stream)), strand_(asio::make_strand(pool)), ip_(std::move(ip)) {}

    bool Send(std::string text) override {
        if (closed_.load() || pending_.fetch_add(1) >= kQueueLimit) {
            if (!closed_.load()) {
                pending_.fetch_sub(1);
            }
            return false;
        }
        auto self = shared_from_this();
        asio::post(ws_.get_executor(), [self, t = std::move(text)]() mutable {
            self->queue_.push_back(std::move(t));
            if (!self->writing_) {
                self->WriteNext();
            }
        });
        return true;
    }

    void Close() override {
        auto self = shared_from_this();
        asio::post(ws_.get_executor(), [self] {
            if (self->closed_.exchange(true)) {
                return;
            }
            self->ws_.async_close(beast::websocket::close_code::normal,
                                  [self](boost::system::error_code) {});
        });
    }

    const std::string& ClientIp() const override { return ip_; }

    asio::awaitable<void> Run(bhttp::request<bhttp::string_body> msg, Request req,
                              const WsHandlers* h) {
        auto self = shared_from_this();
        ws_.set_option(
            beast::websocket::stream_base::timeout::suggested(beast::role_type::server));
        // The handshake names no library version.
        ws_.set_option(beast::websocket::stream_base::decorator(
            [](beast::websocket::response_type& res) { res.set(bhttp::field::server, "Orvandel CBT"); }));
        boost::system::error_code ec;
        co_await ws_.async_accept(msg, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return;
        }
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
            std::string text = beast::buffers_to_string(buffer.data());
            buffer.consume(buffer.size());
            asio::post(strand_, [self, h, t = std::move(text)]() mutable {
                if (h->on_message) {
                    h->on_message(self, std::move(t));
                }
            });
        }
        closed_.store(true);
        asio::post(strand_, [self, h] {
            if (h->on_close) {
                h->on_close(self);
            }
        });
    }

private:
    void WriteNext() {
        if (queue_.empty()) {
            writing_ = false;
            return;
        }
        writing_ = true;
        auto self = shared_from_this();
        ws_.text(true);
        ws_.async_write(asio::buffer(queue_.front()),
                        [self](boost::system::error_code ec, std::size_t) {
                            self->queue_.pop_front();
                            self->pending_.fetch_sub(1);
                            if (ec) {
                                self->closed_.store(true);
                                self->writing_ = false;
                                return;
                            }
                            self->WriteNext();
                        });
    }

    beast::websocket::stream<beast::tcp_stream> ws_;
    asio::strand<asio::thread_pool::executor_type> strand_;
    std::string ip_;
    std::deque<std::string> queue_;  // touched on the connection's own thread only
    bool writing_ = false;
    std::atomic<int> pending_{0};
    std::atomic<bool> closed_{false};
};

}  // namespace

class ServerCore {
public:
    ServerCore(App& app, const Options& opt) : app_(app), opt_(opt), pool_(opt.worker_threads) {}

    ~ServerCore() { Stop(); }

    domain::Result<int> Start(const std::string& host, const std::string& port) {
        int n = opt_.network_threads;
        if (n <= 0) {
            // One per core the process may run on (affinity and cpusets count).
            cpu_set_t set;
            CPU_ZERO(&set);
            n = sched_getaffinity(0, sizeof set, &set) == 0
                    ? CPU_COUNT(&set)
                    : static_cast<int>(std::thread::hardware_concurrency());
        }
        if (n < 1) {
            n = 1;
        }
        boost::system::error_code ec;
        tcp::endpoint ep;
        {
            asio::io_context probe;
            tcp::resolver resolver(probe);
            auto results = resolver.resolve(host.empty() ? "0.0.0.0" : host, port,
                                            tcp::resolver::passive, ec);
            if (ec || results.empty()) {
                return domain::Fail(domain::Internal("listen tcp " + host + ":" + port + ": " +
                                                     (ec ? ec.message() : "no address")));
            }
            ep = results.begin()->endpoint();
        }
        // An empty host listens on every interface: IPv6 and IPv4 together
        // where the machine has IPv6, else IPv4 alone.
        bool dual = false;
        if (host.empty()) {
            asio::io_context probe;
            tcp::acceptor test(probe);
            test.open(tcp::v6(), ec);
            if (!ec) {
                test.set_option(asio::ip::v6_only(false), ec);
            }
            if (!ec) {
                dual = true;
                ep = tcp::endpoint(asio::ip::address_v6::any(), ep.port());
            }
            ec.clear();
        }
        int bound_port = 0;
        for (int i = 0; i < n; ++i) {
            auto ctx = std::make_unique<asio::io_context>(1);
            auto acc = std::make_unique<tcp::acceptor>(*ctx);
            acc->open(ep.protocol(), ec);
            if (!ec && dual) {
                acc->set_option(asio::ip::v6_only(false), ec);
            }
            if (!ec) {
                acc->set_option(asio::socket_base::reuse_address(true), ec);
                int one = 1;
                setsockopt(acc->native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
                if (bound_port != 0) {
                    ep.port(static_cast<unsigned short>(bound_port));
                }
                acc->bind(ep, ec);
            }
            if (!ec) {
                acc->listen(asio::socket_base::max_listen_connections, ec);
            }
            if (ec) {
                return domain::Fail(
                    domain::Internal("listen tcp " + host + ":" + port + ": " + ec.message()));
            }
            bound_port = acc->local_endpoint().port();
            asio::co_spawn(*ctx, Accept(*acc), asio::detached);
            contexts_.push_back(std::move(ctx));
            acceptors_.push_back(std::move(acc));
        }
        for (auto& c : contexts_) {
            threads_.emplace_back([ctx = c.get()] { ctx->run(); });
        }
        return bound_port;
    }

    void Wait() {
        for (auto& t : threads_) {
            if (t.joinable()) {
                t.join();
            }
        }
    }

    void Stop() {
        for (auto& c : contexts_) {
            c->stop();
        }
        Wait();
        pool_.join();
    }

private:
    asio::awaitable<void> Accept(tcp::acceptor& acc) {
        while (true) {
            boost::system::error_code ec;
            tcp::socket sock = co_await acc.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (ec == asio::error::operation_aborted) {
                    co_return;
                }
                continue;
            }
            sock.set_option(tcp::no_delay(true), ec);
            // Room for a whole front-end file in one write.
            sock.set_option(asio::socket_base::send_buffer_size(1 << 20), ec);
            auto ex = acc.get_executor();
            asio::co_spawn(ex, Session(std::move(sock)), asio::detached);
        }
    }

    static void CopyHeaders(const bhttp::fields& f, Request& req) {
        for (const auto& h : f) {
            req.headers.emplace_back(std::string(h.name_string()), std::string(h.value()));
        }
    }

    template <typename Msg>
    static void ApplyHeaders(const Response& res, Msg& m) {
        for (const auto& [k, v] : res.headers) {
            m.set(k, v);
        }
    }

    asio::awaitable<void> Session(tcp::socket sock) {
        beast::tcp_stream stream(std::move(sock));
        beast::flat_buffer buffer;
        std::string remote;
        {
            boost::system::error_code ec;
            auto ep = stream.socket().remote_endpoint(ec);
            if (!ec) {
                auto a = ep.address();
                // IPv4 clients of a dual-stack socket keep their IPv4 form.
                if (a.is_v6() && a.to_v6().is_v4_mapped()) {
                    a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
                }
                remote = a.to_string();
            }
        }
        while (true) {
            boost::system::error_code ec;
            stream.expires_after(std::chrono::seconds(60));
            bhttp::request_parser<bhttp::empty_body> head;
            head.header_limit(static_cast<std::uint32_t>(opt_.header_limit));
            // The header parser checks Content-Length against its own limit;
            // the body parsers below set the real ones.
            head.body_limit(opt_.stream_limit);
            co_await bhttp::async_read_header(stream, buffer, head,
                                              asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (ec == bhttp::error::header_limit) {
                    co_await WriteSimple(stream, 431, head.get().version(), false);
                } else if (ec == bhttp::error::body_limit) {
                    co_await WriteSimple(stream, 413, head.get().version(), false);
                }
                co_return;
            }
            Request req;
            req.client_ip = remote;
            bool keep_alive = head.get().keep_alive();
            unsigned version = head.get().version();
            auto len = head.content_length();
            std::string body_file;
            stream.expires_after(std::chrono::minutes(10));
            if (beast::iequals(head.get()[bhttp::field::expect], "100-continue")) {
                bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, version};
                co_await bhttp::async_write(stream, cont, asio::redirect_error(asio::use_awaitable, ec));
                if (ec) {
                    co_return;
                }
            }
            // A chunked body has no length up front: it goes to the temp file
            // too and is taken back into memory when it turns out small.
            bool chunked = !len && head.chunked();
            if ((len && *len > opt_.body_limit) || chunked) {
                // Large uploads are not refused: they go to a private temp file.
                if (len && *len > opt_.stream_limit) {
                    co_await WriteSimple(stream, 413, version, false);
                    co_return;
                }
                body_file = TempBodyPath();
                bhttp::request_parser<bhttp::file_body> fp(std::move(head));
                fp.body_limit(opt_.stream_limit);
                fp.get().body().open(body_file.c_str(), beast::file_mode::write, ec);
                if (ec) {
                    co_await WriteSimple(stream, 500, version, false);
                    co_return;
                }
                co_await bhttp::async_read(stream, buffer, fp,
                                           asio::redirect_error(asio::use_awaitable, ec));
                fp.get().body().close();
                if (ec) {
                    unlink(body_file.c_str());
                    co_return;
                }
                Fill(fp.get(), req);
                struct stat st {};
                if (chunked && stat(body_file.c_str(), &st) == 0 &&
                    static_cast<std::size_t>(st.st_size) <= opt_.body_limit) {
                    std::ifstream in(body_file, std::ios::binary);
                    req.body.assign(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
                    unlink(body_file.c_str());
                    body_file.clear();
                } else {
                    req.body_file = body_file;
                }
            } else {
                bhttp::request_parser<bhttp::string_body> sp(std::move(head));
                sp.body_limit(opt_.body_limit);
                co_await bhttp::async_read(stream, buffer, sp,
                                           asio::redirect_error(asio::use_awaitable, ec));
                if (ec) {
                    if (ec == bhttp::error::body_limit) {
                        co_await WriteSimple(stream, 413, version, false);
                    }
                    co_return;
                }
                Fill(sp.get(), req);
                if (beast::websocket::is_upgrade(sp.get())) {
                    Response wres;
                    bool matched = false;
                    const WsHandlers* h = nullptr;
                    auto job = [&] { h = app_.AcceptWebsocket(req, wres, matched); };
                    co_await OnPool(pool_, job);
                    if (matched && h != nullptr) {
                        stream.expires_never();
                        auto ws = std::make_shared<WsSession>(std::move(stream), pool_, remote);
                        co_await ws->Run(sp.release(), std::move(req), h);
                        co_return;
                    }
                    if (matched) {
                        co_await Write(stream, req, wres, version, false);
                        co_return;
                    }
                }
                req.body = std::move(sp.get().body());
            }

            Response res;
            if (app_.ServesFromMemory(req)) {
                app_.Handle(req, res);
            } else {
                auto job = [this, &req, &res] { app_.Handle(req, res); };
                co_await OnPool(pool_, job);
            }
            if (!body_file.empty()) {
                unlink(body_file.c_str());
            }
            bool ok = co_await Write(stream, req, res, version, keep_alive);
            if (!ok || !keep_alive) {
                stream.socket().shutdown(tcp::socket::shutdown_send, ec);
                co_return;
            }
        }
    }

    template <typename Msg>
    void Fill(Msg& m, Request& req) {
        req.method = std::string(m.method_string());
        req.target = std::string(m.target());
        auto q = req.target.find('?');
        req.path = req.target.substr(0, q);
        if (q != std::string::npos) {
            req.raw_query = req.target.substr(q + 1);
        }
        CopyHeaders(m, req);
        if (opt_.behind_proxy && !opt_.proxy_ip_header.empty()) {
            req.client_ip = req.Header(opt_.proxy_ip_header);
        }
    }

    asio::awaitable<void> WriteSimple(beast::tcp_stream& stream, int status, unsigned version,
                                      bool keep) {
        bhttp::response<bhttp::string_body> m{static_cast<bhttp::status>(status), version};
        m.set(bhttp::field::content_type, "text/plain; charset=utf-8");
        m.body() = ReasonPhrase(status);
        m.keep_alive(keep);
        m.prepare_payload();
        boost::system::error_code ec;
        co_await bhttp::async_write(stream, m, asio::redirect_error(asio::use_awaitable, ec));
    }

    asio::awaitable<bool> Write(beast::tcp_stream& stream, Request& req, Response& res,
                                unsigned version, bool keep_alive) {
        boost::system::error_code ec;
        auto status = static_cast<bhttp::status>(res.status);
        bool head = req.method == "HEAD";
        if (res.stream) {
            bhttp::response<bhttp::empty_body> m{status, version};
            ApplyHeaders(res, m);
            m.chunked(true);
            m.keep_alive(false);
            bhttp::response_serializer<bhttp::empty_body> sr{m};
            co_await bhttp::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
            while (!ec) {
                std::string chunk;
                bool more = false;
                auto job = [&] {
                    try {
                        more = res.stream(chunk);
                    } catch (...) {
                        more = false;
                    }
                };
                co_await OnPool(pool_, job);
                if (!chunk.empty()) {
                    co_await asio::async_write(stream, bhttp::make_chunk(asio::buffer(chunk)),
                                               asio::redirect_error(asio::use_awaitable, ec));
                }
                if (!more) {
                    break;
                }
            }
            if (!ec) {
                co_await asio::async_write(stream, bhttp::make_chunk_last(),
                                           asio::redirect_error(asio::use_awaitable, ec));
            }
            co_return false;
        }
        if (!res.file_path.empty()) {
            bhttp::response<bhttp::file_body> m{status, version};
            ApplyHeaders(res, m);
            m.body().open(res.file_path.c_str(), beast::file_mode::scan, ec);
            if (res.remove_file) {
                unlink(res.file_path.c_str());  // the open descriptor keeps the data
            }
            if (ec) {
                bhttp::response<bhttp::string_body> nf{bhttp::status::not_found, version};
                nf.set(bhttp::field::content_type, "text/plain; charset=utf-8");
                nf.body() = "Cannot " + req.method + " " + req.path;
                nf.keep_alive(keep_alive);
                nf.prepare_payload();
                co_await bhttp::async_write(stream, nf, asio::redirect_error(asio::use_awaitable, ec));
                co_return !ec;
            }
            m.keep_alive(keep_alive);
            m.prepare_payload();
            if (head) {
                bhttp::response_serializer<bhttp::file_body> sr{m};
                co_await bhttp::async_write_header(stream, sr,
                                                   asio::redirect_error(asio::use_awaitable, ec));
            } else {
                co_await bhttp::async_write(stream, m, asio::redirect_error(asio::use_awaitable, ec));
            }
            co_return !ec;
        }
        std::string_view body = res.body.empty() ? res.body_view : std::string_view(res.body);
        bhttp::response<bhttp::span_body<const char>> m{status, version};
        ApplyHeaders(res, m);
        m.keep_alive(keep_alive);
        m.body() = boost::span<const char>(body.data(), body.size());
        m.prepare_payload();
        if (head) {
            bhttp::response_serializer<bhttp::span_body<const char>> sr{m};
            co_await bhttp::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
        } else {
            co_await bhttp::async_write(stream, m, asio::redirect_error(asio::use_awaitable, ec));
        }
        co_return !ec;
    }

    App& app_;
    const Options& opt_;
    asio::thread_pool pool_;
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;
    std::vector<std::thread> threads_;
};

App::Impl::Impl() = default;
App::Impl::~Impl() = default;
App::~App() = default;

domain::Result<int> App::Start(const std::string& host, const std::string& port) {
    impl_->server = std::make_unique<ServerCore>(*this, opt_);
    return impl_->server->Start(host, port);
}

domain::Status App::Listen(const std::string& host, const std::string& port) {
    auto r = Start(host, port);
    if (!r) {
        return domain::Fail(r.error());
    }
    impl_->server->Wait();
    return domain::Ok();
}

void App::Stop() {
    if (impl_->server) {
        impl_->server->Stop();
    }
}

}  // namespace web
