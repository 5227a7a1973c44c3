#pragma once

#include <string_view>
#include <vector>

#include "domain/setting.hpp"

namespace helper {

// The user agent the exam browser sends; rule "00" admits exactly it.
inline constexpr std::string_view kExamBrowserUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 OrvandelCBT-ExamBrowser/4.6.3";
static_assert(kExamBrowserUserAgent.size() == 80);

// The allowed-client rules of a setting's value: a JSON list of objects with
// "code" and "value" in any letter case. Anything else is no rules.
std::vector<domain::Setting> ParseDeviceRules(std::string_view json);

// No rules allow every client; else the first rule that allows decides, and
// a client no rule allows is refused. Codes: "" always, "00" the exam
// browser's user agent, "01" a user agent containing the value, "02" the
// browser extension's device name; any other code never allows.
bool GetDeviceValidation(const std::vector<domain::Setting>& rules,
                         std::string_view user_agent,
                         std::string_view device_name);

}  // namespace helper
