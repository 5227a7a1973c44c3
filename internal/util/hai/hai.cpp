#include "internal/util/hai/hai.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "internal/util/ids.hpp"
#include "internal/util/json.hpp"
#include "internal/util/record.hpp"
#include "internal/util/timefmt.hpp"

namespace hai {

namespace {

std::atomic<bool> g_installed{false};
std::atomic<Sink> g_sink{nullptr};

// A request's INFO lines (every exam read writes one) are gathered and
// written a few times a second by one thread, so request threads neither
// make a system call for them nor queue behind each other's writes. Every
// other line writes what is gathered and itself at once, in order; so does
// a full buffer and the end of the process.
class Out {
public:
    static constexpr std::size_t kFull = 64 * 1024;
    static constexpr auto kPeriod = std::chrono::milliseconds(25);

    // At exit: what is gathered is written, and later lines go out at once.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        if (writer_.joinable()) {
            writer_.join();
        }
        std::lock_guard<std::mutex> lock(mu_);
        WriteLocked();
    }

    void Emit(std::string line, bool later) {
        line.push_back('\n');
        std::lock_guard<std::mutex> lock(mu_);
        if (auto sink = g_sink.load()) {
            WriteLocked();
            sink(line);
            return;
        }
        if (later && !stop_) {
            pending_ += line;
            if (pending_.size() >= kFull) {
                WriteLocked();
            } else if (!writer_.joinable()) {
                writer_ = std::thread([this] { Run(); });
            }
            return;
        }
        pending_ += line;
        WriteLocked();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mu_);
        while (!stop_) {
            cv_.wait_for(lock, kPeriod, [this] { return stop_; });
            WriteLocked();
        }
    }

    void WriteLocked() {
        if (pending_.empty()) {
            return;
        }
        std::fwrite(pending_.data(), 1, pending_.size(), stderr);
        std::fflush(stderr);
        pending_.clear();
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::string pending_;
    std::thread writer_;
    bool stop_ = false;
};

// Never destroyed: threads still running while the process exits may log.
Out& TheOut() {
    static Out* out = [] {
        auto* o = new Out;
        std::atexit([] { TheOut().Stop(); });
        return o;
    }();
    return *out;
}

void Emit(std::string line, bool later = false) { TheOut().Emit(std::move(line), later); }

// Written straight into the line: every exam read logs, so the line is made
// without a JSON tree.
void Structured(const char* level,
                std::string_view msg,
                const base::Ctx* ctx,
                std::string_view loc_id,
                std::string_view id = {}) {
    using util::json::WriteString;
    std::string line;
    line.reserve(96 + msg.size() + loc_id.size() + id.size());
    line += "{\"time\":";
    WriteString(line, util::FormatRFC3339Local(std::chrono::system_clock::now()));
    line += ",\"level\":";
    WriteString(line, level);
    line += ",\"msg\":";
    WriteString(line, msg);
    if (ctx != nullptr) {
        line += ",\"TraceID\":";
        WriteString(line, ctx->request_id.empty() ? util::NewTraceId() : ctx->request_id);
        if (!loc_id.empty() || std::string_view(level) == "ERROR") {
            line += ",\"LocID\":";
            WriteString(line, loc_id);
        }
    }
    if (!id.empty()) {
        line += ",\"ID\":";
        WriteString(line, id);
    }
    line += '}';
    Emit(std::move(line), ctx != nullptr && std::string_view(level) == "INFO");
}

}  // namespace

void Info(const base::Ctx& ctx, std::string_view msg) { Structured("INFO", msg, &ctx, {}); }
void Warn(const base::Ctx& ctx, std::string_view msg) { Structured("WARN", msg, &ctx, {}); }
void Error(const base::Ctx& ctx, std::string_view loc_id, std::string_view msg) {
    Structured("ERROR", msg, &ctx, loc_id);
}
void PlainInfo(std::string_view msg) { Structured("INFO", msg, nullptr, {}); }
void PlainError(std::string_view msg) { Structured("ERROR", msg, nullptr, {}); }
void PlainInfo(std::string_view msg, std::string_view id) {
    Structured("INFO", msg, nullptr, {}, id);
}
void PlainError(std::string_view msg, std::string_view id) {
    Structured("ERROR", msg, nullptr, {}, id);
}

void PlainAttr(std::string_view level,
               std::string_view msg,
               std::string_view key,
               std::string_view value,
               std::string_view flag_key,
               bool flag) {
    boost::json::object o;
    o["time"] = util::FormatRFC3339Local(std::chrono::system_clock::now());
    o["level"] = level;
    o["msg"] = msg;
    o[key] = value;
    if (!flag_key.empty()) {
        o[flag_key] = flag;
    }
    Emit(util::json::Write(o));
}

void Print(std::string_view msg) {
    std::string_view m = msg;
    if (!m.empty() && m.back() == '\n') {
        m.remove_suffix(1);
    }
    if (g_installed.load()) {
        PlainInfo(m);
        return;
    }
    Emit(util::FormatPlainLogTime(std::chrono::system_clock::now()) + " " + std::string(m));
}

void Install() { g_installed.store(true); }

void SetSinkForTest(Sink sink) { g_sink.store(sink); }

}  // namespace hai
