#pragma once

#include <string_view>

#include "internal/base/ctx.hpp"
#include "internal/base/result.hpp"

// The structured log: one JSON line per call on the error stream, tied to the
// request by TraceID and, for errors, to the call site by a fixed LocID.
namespace hai {

void Info(const base::Ctx& ctx, std::string_view msg);
void Warn(const base::Ctx& ctx, std::string_view msg);
void Error(const base::Ctx& ctx, std::string_view loc_id, std::string_view msg);

// Logs the failure of a step at its location code and hands its error on:
// `if (!found) return hai::LogFail(ctx, "[ID:...]", found);`.
template <typename R>
base::Error LogFail(const base::Ctx& ctx, std::string_view loc_id, const R& failed) {
    Error(ctx, loc_id, failed.error().What());
    return failed.error();
}

// A structured INFO line without TraceID and LocID (start-up lines after the
// structured log is installed), and the same at ERROR.
void PlainInfo(std::string_view msg);
void PlainError(std::string_view msg);
// The same with one attribute ID carrying a step code (archive writers).
void PlainInfo(std::string_view msg, std::string_view id);
void PlainError(std::string_view msg, std::string_view id);
// An INFO or WARN line (level "INFO" or "WARN") with one text attribute and,
// when flag_key is given, one boolean attribute.
void PlainAttr(std::string_view level,
               std::string_view msg,
               std::string_view key,
               std::string_view value,
               std::string_view flag_key = {},
               bool flag = false);

// Before installation: "2006/01/02 15:04:05 text" on the error stream. After
// Install() the same call writes a structured INFO line instead.
void Print(std::string_view msg);
void Install();

// Tests capture lines instead of the error stream.
using Sink = void (*)(std::string_view line);
void SetSinkForTest(Sink sink);

}  // namespace hai
