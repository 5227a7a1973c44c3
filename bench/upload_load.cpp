// Rounds of concurrent staff uploads: each round opens --conns connections at
// once, each sends one multipart POST of a --bytes file and reads its reply.
// After each round it waits --settle seconds and prints the server's resident
// memory (read from /proc of --pid), so a benchmark can see whether the
// server's memory levels off or keeps growing.
//   upload_load --port P --token T --parent BANK --pid PID [--rounds 10]
//               [--conns 1000] [--bytes 1048576] [--settle 2]
#include <sys/resource.h>

#include <atomic>
#include <boost/asio.hpp>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "bench/load_common.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// A port or pid of 0 means it was not given, and main then prints the usage. threads has no flag
// and counts the main thread, so 2 means one extra worker.
struct Options {
    std::string host = "127.0.0.1", token, parent, path = "/api/v1/medias-bin";
    long port = 0, pid = 0, rounds = 10, conns = 1000, bytes = 1 << 20, settle = 2, threads = 2;
};

// Finds the line that starts with VmRSS: and lets atol skip the blanks after the six-character
// label and stop at the unit. Gives -1 when the process is gone or has no such line.
long ResidentKiB(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// Builds the body first because Content-Length must count all of it, boundaries and part headers
// included. Connection: close matters to Upload, which has no length parsing and reads until the
// server closes.
std::string Request(const Options& o, const std::string& file) {
    const std::string boundary = "----benchupload7MA4YWxkTrZu0gW";
    std::string body;
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"parent_id\"\r\n\r\n" +
            o.parent + "\r\n";
    body += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"suara.mp3\"\r\n"
            "Content-Type: audio/mpeg\r\n\r\n";
    body += file;
    body += "\r\n--" + boundary + "--\r\n";
    std::string head =
        "POST " + o.path + " HTTP/1.1\r\nHost: " + o.host + "\r\nAuthorization: Bearer " + o.token +
        "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return head + body;
}

// The request and the counters are held by reference across suspensions, so they must outlive the
// coroutine; main ensures this by running the io_context dry and joining its threads before a
// round's counters go out of scope.
asio::awaitable<void> Upload(tcp::endpoint ep,
                             const std::string& req,
                             std::atomic<long>& ok,
                             std::atomic<long>& failed,
                             std::atomic<long>& left) {
    try {
        tcp::socket sock(co_await asio::this_coro::executor);
        co_await sock.async_connect(ep, asio::use_awaitable);
        co_await asio::async_write(sock, asio::buffer(req), asio::use_awaitable);
        std::string reply;
        char buf[16384];
        for (;;) {
            boost::system::error_code ec;
            // redirect_error puts the end of the stream into ec instead of throwing, so a normal
            // close ends the loop and the reply can still be judged.
            std::size_t n = co_await sock.async_read_some(
                asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
            // Appended before ec is tested, so bytes that come together with an error are kept.
            reply.append(buf, n);
            if (ec) {
                break;
            }
        }
        (reply.rfind("HTTP/1.1 200", 0) == 0 ? ok : failed)++;
    } catch (const std::exception&) {
        // Failures to connect or to send arrive here as exceptions; read errors do not, since they
        // go to ec.
        failed++;
    }
    left--;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // The setters write straight into o, and || runs left to right, so port and pid are tested
    // only after parsing has filled them.
    if (!bench::ParseFlags(argc, argv,
                           {{"--host", bench::Set(o.host)},
                            {"--port", bench::Set(o.port)},
                            {"--token", bench::Set(o.token)},
                            {"--parent", bench::Set(o.parent)},
                            {"--path", bench::Set(o.path)},
                            {"--pid", bench::Set(o.pid)},
                            {"--rounds", bench::Set(o.rounds)},
                            {"--conns", bench::Set(o.conns)},
                            {"--bytes", bench::Set(o.bytes)},
                            {"--settle", bench::Set(o.settle)}}) ||
        o.port == 0 || o.pid == 0) {
        std::cerr << "usage: upload_load --port P --token T --parent BANK --pid PID [--rounds N]"
                     " [--conns N] [--bytes N] [--settle S]\n";
        return 2;
    }
    // Each connection holds a descriptor, and a round opens --conns of them at once, so the soft
    // limit is raised to the hard one. If that fails, the run goes on with the old limit.
    rlimit nofile{};
    if (getrlimit(RLIMIT_NOFILE, &nofile) == 0) {
        nofile.rlim_cur = nofile.rlim_max;
        setrlimit(RLIMIT_NOFILE, &nofile);
    }
    std::string file(static_cast<std::size_t>(o.bytes), '\0');
    // The fixed seed gives the same file bytes on each run with the same size, so runs can be
    // compared.
    std::mt19937_64 rng(42);
    for (auto& c : file) {
        c = static_cast<char>(rng());
    }
    // Built once and shared by reference, so 1000 connections do not need 1000 copies of a file of
    // 1 MiB.
    const std::string req = Request(o, file);
    tcp::endpoint ep(asio::ip::make_address(o.host), static_cast<unsigned short>(o.port));
    std::cout << "round resident_mib ok failed seconds\n";
    // Round 0 is the resident memory before any upload, the base for reading the later rows.
    std::cout << "0 " << ResidentKiB(o.pid) / 1024.0 << " 0 0 0\n" << std::flush;
    for (long r = 1; r <= o.rounds; ++r) {
        // A new io_context for each round, because one that has run out of work is stopped and
        // would need a restart before running again.
        asio::io_context io;
        std::atomic<long> ok{0}, failed{0}, left{o.conns};
        for (long i = 0; i < o.conns; ++i) {
            // This only queues the coroutine; nothing connects until run is called, so t0 below is
            // taken before the first connection.
            asio::co_spawn(io, Upload(ep, req, ok, failed, left), asio::detached);
        }
        const double t0 = bench::Now();
        std::vector<std::thread> pool;
        // Starts at 1 because the main thread also calls run.
        for (long t = 1; t < o.threads; ++t) {
            pool.emplace_back([&io] { io.run(); });
        }
        io.run();
        for (auto& t : pool) {
            // run may return in one thread while another is still finishing a handler; the join
            // makes the counters final before they are printed.
            t.join();
        }
        // Taken before the sleep, so the settling time is not in the seconds column.
        const double took = bench::Now() - t0;
        std::this_thread::sleep_for(std::chrono::seconds(o.settle));
        std::cout << r << " " << ResidentKiB(o.pid) / 1024.0 << " " << ok << " " << failed << " "
                  << took << "\n"
                  << std::flush;
    }
    return 0;
}
