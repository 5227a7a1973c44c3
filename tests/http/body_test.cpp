// Request bodies over real HTTP against the in-process server: read only once
// the route's guards passed, held to their class limit, multipart parts
// streamed to private files.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/http/web.hpp"
#include "tests/support/raw_http.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Chunk;
using testsupport::RawConn;
using testsupport::RequestHead;

constexpr std::uint64_t kMiB = 1024 * 1024;

// TMPDIR pointed at a folder of the test's own, so any body or part file the
// server makes is seen.
class PrivateTmp {
public:
    PrivateTmp() {
        char tmpl[] = "/tmp/orvandel-bodytest-XXXXXX";
        dir_ = mkdtemp(tmpl);
        const char* old = std::getenv("TMPDIR");
        had_old_ = old != nullptr;
        old_ = had_old_ ? old : "";
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    ~PrivateTmp() {
        if (had_old_) {
            setenv("TMPDIR", old_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) {
            out.push_back(e.path().filename().string());
        }
        return out;
    }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
    std::string old_;
    bool had_old_ = false;
};

// The digest of a stream of bytes, as hex.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    void Add(std::string_view d) { EVP_DigestUpdate(ctx_, d.data(), d.size()); }
    std::string Hex() {
        unsigned char md[32];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx_, md, &n);
        std::string out;
        for (unsigned int i = 0; i < n; ++i) {
            out += fmt::format("{:02x}", md[i]);
        }
        return out;
    }

private:
    EVP_MD_CTX* ctx_;
};

std::string FileDigest(const std::string& path, std::uint64_t& size) {
    Sha256 h;
    std::ifstream in(path, std::ios::binary);
    std::string buf(1 << 20, '\0');
    size = 0;
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        auto n = static_cast<std::size_t>(in.gcount());
        h.Add(std::string_view(buf.data(), n));
        size += n;
    }
    return h.Hex();
}

// Deterministic bytes made piece by piece, so no test holds a large body.
class Bytes {
public:
    void Next(std::string& out, std::size_t n) {
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            s_ ^= s_ << 13;
            s_ ^= s_ >> 7;
            s_ ^= s_ << 17;
            out[i] = static_cast<char>(s_ >> 24);
        }
    }

private:
    std::uint64_t s_ = 0x9E3779B97F4A7C15ull;
};

long StatusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(std::string(key).size()));
        }
    }
    return -1;
}

class BodyServer : public ::testing::Test {
protected:
    // A route of each class behind a guard that wants "X-Key: k"; each
    // handler answers with the size and digest of what it was given.
    void Boot(web::Options opt) {
        opt.network_threads = 1;
        opt.worker_threads = 2;
        app_ = std::make_unique<web::App>(opt);
        web::Guard need_key = [](web::Request& r, web::Response& s) {
            if (r.Header("X-Key") != "k") {
                s.Status(401);
                return false;
            }
            return true;
        };
        auto digest = [this](web::Request& req, web::Response& res) {
            auto body = req.Body();
            Sha256 h;
            h.Add(*body);
            res.Text(200, std::to_string(body->size()) + " " + h.Hex());
        };
        app_->Add("POST", "/json", {need_key}, digest);
        app_->Add("POST", "/upload", {need_key}, digest, web::BodyClass::kUpload);
        app_->Add(
            "POST", "/import", {need_key},
            [this](web::Request& req, web::Response& res) {
                auto form = req.Multipart();
                if (!form) {
                    res.Text(400, form.error().message);
                    return;
                }
                const auto* f = form->File("file");
                if (f == nullptr) {
                    res.Text(400, "no file");
                    return;
                }
                struct stat st {};
                stat(f->path.c_str(), &st);
                part_mode_ = st.st_mode & 0777;
                part_path_ = f->path;
                std::uint64_t size = 0;
                std::string hex = FileDigest(f->path, size);
                res.Text(200, std::to_string(f->size) + " " + std::to_string(size) + " " + hex +
                                  " " + form->Value("title"));
            },
            web::BodyClass::kRestore);
        auto port = app_->Start("127.0.0.1", "0");
        ASSERT_TRUE(port.has_value()) << port.error().message;
        port_ = *port;
    }
    void TearDown() override {
        if (app_) {
            app_->Stop();
        }
    }

    PrivateTmp tmp_;
    std::unique_ptr<web::App> app_;
    int port_ = 0;
    unsigned part_mode_ = 0;
    std::string part_path_;
};

TEST_F(BodyServer, RefusedByTheGuardBeforeTheBodyIsRead) {
    Boot(web::Options{});
    struct Case {
        const char* name;
        std::string head;
        bool sends_body;  // the client starts sending without waiting
    };
    const std::string big = "Content-Length: " + std::to_string(100 * kMiB) + "\r\n";
    std::vector<Case> cases = {
        {"announced length", big, true},
        {"chunked", "Transfer-Encoding: chunked\r\n", true},
        {"waits for 100-continue", big + "Expect: 100-continue\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConn conn(port_, 5);
        ASSERT_TRUE(conn.Connected());
        ASSERT_TRUE(conn.Send(RequestHead("POST", "/import", c.head)));
        if (c.sends_body) {
            // One MiB of the hundred: a server that reads the body first
            // would wait here for the rest and never answer.
            std::string piece;
            Bytes().Next(piece, kMiB);
            ASSERT_TRUE(
                conn.Send(c.head.find("chunked") != std::string::npos ? Chunk(piece) : piece));
        }
        auto r = conn.Read();
        EXPECT_EQ(r.status, 401) << "the refusal comes first, never a 100 Continue";
        EXPECT_EQ(r.body, "Unauthorized");
        EXPECT_EQ(r.Header("connection"), "close");
        EXPECT_TRUE(conn.Closed()) << "an unread body ends the connection";
        EXPECT_TRUE(tmp_.Entries().empty()) << "no body file for a refused request";
    }
}

TEST_F(BodyServer, BodiesOverTheirClassLimitGet413) {
    web::Options opt;
    opt.body_limit = 64 * 1024;  // larger bodies stream to a file
    opt.json_limit = kMiB;
    opt.upload_limit = 3 * kMiB;
    Boot(opt);
    struct Case {
        const char* name;
        std::string path;
        std::uint64_t size;
        bool chunked;
        bool send_body;  // false: only the head, the length alone decides
        int status;
    };
    std::vector<Case> cases = {
        {"json at its limit", "/json", kMiB, false, true, 200},
        {"json over by length", "/json", kMiB + 1, false, false, 413},
        {"json chunked over", "/json", kMiB + 1, true, true, 413},
        {"json small chunked", "/json", 1000, true, true, 200},
        {"upload over json limit", "/upload", 2 * kMiB, false, true, 200},
        {"upload chunked within", "/upload", 2 * kMiB, true, true, 200},
        {"upload over by length", "/upload", 3 * kMiB + 1, false, false, 413},
        {"upload chunked over", "/upload", 3 * kMiB + 1, true, true, 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConn conn(port_, 10);
        std::string framing = c.chunked ? "Transfer-Encoding: chunked\r\n"
                                        : "Content-Length: " + std::to_string(c.size) + "\r\n";
        ASSERT_TRUE(conn.Send(RequestHead("POST", c.path, "X-Key: k\r\n" + framing)));
        Sha256 want;
        if (c.send_body) {
            Bytes gen;
            std::string piece;
            for (std::uint64_t sent = 0; sent < c.size;) {
                gen.Next(piece, static_cast<std::size_t>(
                                    std::min<std::uint64_t>(64 * 1024, c.size - sent)));
                want.Add(piece);
                sent += piece.size();
                if (!conn.Send(c.chunked ? Chunk(piece) : piece)) {
                    break;  // refused midway
                }
            }
            if (c.chunked) {
                conn.Send("0\r\n\r\n");
            }
        }
        auto r = conn.Read();
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 200) {
            EXPECT_EQ(r.body, std::to_string(c.size) + " " + want.Hex());
        } else {
            EXPECT_TRUE(conn.Closed());
        }
        EXPECT_TRUE(tmp_.Entries().empty()) << "the body file goes with the request";
    }
}

TEST_F(BodyServer, SlowBodiesEndWith408) {
    web::Options opt;
    opt.body_idle_timeout = std::chrono::milliseconds(250);
    opt.body_json_timeout = std::chrono::milliseconds(750);
    Boot(opt);
    struct Case {
        const char* name;
        std::string path;
        bool chunked;
        int bytes;   // body bytes, sent one at a time
        int sent;    // how many of them are sent
        int gap_ms;  // between two of them
        int status;
    };
    std::vector<Case> cases = {
        {"json stalls", "/json", false, 100, 10, 0, 408},
        {"json trickles past its deadline", "/json", false, 20, 20, 100, 408},
        {"upload trickles, never idle", "/upload", false, 12, 12, 100, 200},
        {"chunked upload stalls", "/upload", true, 100, 10, 0, 408},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConn conn(port_, 10);
        std::string framing = c.chunked ? "Transfer-Encoding: chunked\r\n"
                                        : "Content-Length: " + std::to_string(c.bytes) + "\r\n";
        ASSERT_TRUE(conn.Send(RequestHead("POST", c.path, "X-Key: k\r\n" + framing)));
        Sha256 want;
        for (int i = 0; i < c.sent; ++i) {
            want.Add("b");
            if (conn.Readable() || !conn.Send(c.chunked ? Chunk("b") : "b")) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(c.gap_ms));
        }
        if (c.chunked && c.sent == c.bytes) {
            conn.Send("0\r\n\r\n");
        }
        auto r = conn.Read();
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 200) {
            EXPECT_EQ(r.body, std::to_string(c.bytes) + " " + want.Hex());
        } else {
            EXPECT_EQ(r.body, "Request Timeout");
            EXPECT_TRUE(conn.Closed());
        }
        EXPECT_TRUE(tmp_.Entries().empty());
    }
}

// Upload bodies must keep a minimum average rate over a sliding window once
// the first window has passed; JSON bodies keep their own deadline instead.
// The product's floor is 1 KiB/s over any 30 s with 30 s of silence allowed,
// so one byte every five seconds passes the idle rule but not the floor; here
// the window and the silence are a fiftieth of that, long enough that a
// sender kept off the CPU a while on a busy machine still keeps the floor.
TEST_F(BodyServer, UploadsUnderTheirRateFloorEndWith408) {
    const web::Options product;
    EXPECT_EQ(product.upload_min_rate, 1024u);
    EXPECT_EQ(product.upload_rate_window, std::chrono::seconds(30));
    EXPECT_EQ(product.body_idle_timeout, std::chrono::seconds(30));
    web::Options opt;
    opt.upload_min_rate = 1024;
    opt.upload_rate_window = std::chrono::milliseconds(600);
    opt.body_idle_timeout = std::chrono::milliseconds(600);
    Boot(opt);
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        std::string path;
        std::size_t burst;  // bytes sent at once first
        std::size_t piece;  // then pieces of this size
        int pieces;
        int gap_ms;
        int status;
    };
    std::vector<Case> cases = {
        {"dribbled from the start", "/upload", 0, 1, 40, 50, 408},
        {"dribbled after a fast start", "/upload", 8192, 1, 60, 50, 408},
        {"steady above the floor", "/upload", 0, 512, 16, 50, 200},
        {"a JSON body is not held to it", "/json", 0, 1, 12, 50, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConn conn(port_, 15);
        std::size_t total = c.burst + c.piece * static_cast<std::size_t>(c.pieces);
        ASSERT_TRUE(conn.Send(RequestHead(
            "POST", c.path, "X-Key: k\r\nContent-Length: " + std::to_string(total) + "\r\n")));
        ASSERT_TRUE(conn.Send(std::string(c.burst, 'b')));
        auto dribble = Clock::now();
        // The server keeps reading a while after its 408 so that the client
        // sees it: the dribble stops once a reply is there.
        for (int i = 0; i < c.pieces && !conn.Readable() && conn.Send(std::string(c.piece, 'b'));
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.gap_ms));
        }
        auto r = conn.Read();
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 408) {
            EXPECT_EQ(r.body, "Request Timeout");
            EXPECT_TRUE(conn.Closed());
            // Under the floor from the start, or once the burst has left
            // the window; never later than a window after that.
            EXPECT_LT(Clock::now() - dribble, std::chrono::milliseconds(2400));
        } else {
            EXPECT_EQ(r.body.substr(0, r.body.find(' ')), std::to_string(total));
        }
        EXPECT_TRUE(tmp_.Entries().empty());
    }
}

// A gigabyte through the whole layer: the body streams to a file, the part to
// a file of its own, and neither is ever held in memory.
TEST_F(BodyServer, GigabyteMultipartStaysOutOfMemory) {
    Boot(web::Options{});
    const std::uint64_t size = 1024 * kMiB;
    const std::string boundary = "----orvandel7MA4YWxkTrZu0gW";
    const std::string pre =
        "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nUjian akhir\r\n"
        "--" +
        boundary +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n";
    const std::string post = "\r\n--" + boundary + "--\r\n";

    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak count here
    long rss_before = StatusKiB("VmRSS:");
    ASSERT_GT(rss_before, 0);

    RawConn conn(port_, 120);
    ASSERT_TRUE(conn.Send(RequestHead(
        "POST", "/import",
        "X-Key: k\r\nContent-Type: multipart/form-data; boundary=" + boundary +
            "\r\nContent-Length: " + std::to_string(pre.size() + size + post.size()) + "\r\n")));
    ASSERT_TRUE(conn.Send(pre));
    Sha256 want;
    Bytes gen;
    std::string piece;
    for (std::uint64_t sent = 0; sent < size; sent += piece.size()) {
        gen.Next(piece, 256 * 1024);
        want.Add(piece);
        ASSERT_TRUE(conn.Send(piece));
    }
    ASSERT_TRUE(conn.Send(post));
    auto r = conn.Read();
    long peak = StatusKiB("VmHWM:");

    ASSERT_EQ(r.status, 200) << r.body;
    std::string n = std::to_string(size);
    EXPECT_EQ(r.body, n + " " + n + " " + want.Hex() + " Ujian akhir");
    EXPECT_EQ(part_mode_, 0600u);
    EXPECT_FALSE(fs::exists(part_path_)) << "the part goes with the request";
    EXPECT_TRUE(tmp_.Entries().empty());
    EXPECT_LT(peak - rss_before, 100 * 1024) << "resident growth in KiB";
}

}  // namespace
