/*
 * Log calls become single lines of text that leave through Emit, which adds the newline and, under
 * one lock, hands the line to the sink if one is set or else writes it to the error stream. The
 * calls with a context and the short plain ones differ only in what they pass to Structured, while
 * PlainAttr builds a small JSON object. Print writes plain text until Install sets a flag, and
 * structured lines from then on.
 */
#include "internal/util/hai/hai.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "internal/util/ids.hpp"
#include "internal/util/json.hpp"
#include "internal/util/record.hpp"
#include "internal/util/timefmt.hpp"

namespace hai {

namespace {

std::mutex g_mu;
std::atomic<bool> g_installed{false};
std::atomic<Sink> g_sink{nullptr};

// The lock is held through the sink call or the write and its flush, so lines from several threads
// do not mix. A sink must not log itself, as g_mu is not recursive.
void Emit(std::string line) {
    line.push_back('\n');
    std::lock_guard<std::mutex> lock(g_mu);
    if (auto sink = g_sink.load()) {
        sink(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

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
        // A context without a request id gets a new id for this one line, so two such lines do not
        // share a TraceID.
        WriteString(line, ctx->request_id.empty() ? util::NewTraceId() : ctx->request_id);
        // With a context, an ERROR line has the LocID key even when its value is empty; Info and
        // Warn pass an empty one and get no key.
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
    Emit(std::move(line));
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
    // A key equal to "time", "level" or "msg" replaces that field instead of adding a second one.
    o[key] = value;
    if (!flag_key.empty()) {
        o[flag_key] = flag;
    }
    Emit(util::json::Write(o));
}

void Print(std::string_view msg) {
    std::string_view m = msg;
    // Emit ends the line itself, so one newline brought by the caller is dropped.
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
