/*
 * Decides from a setting's rules whether a client is allowed. ParseDeviceRules turns the JSON text
 * into code and value pairs, reading both members of an item through Member, and
 * GetDeviceValidation tests a user agent and a device name against that list. Neither keeps state,
 * so one parsed list can serve many clients.
 */
#include "internal/helper/device_validation.hpp"

#include <strings.h>

#include "domain/device.hpp"
#include "internal/util/json.hpp"

namespace helper {

namespace {

// Reads the member whose key matches name without regard to case into out
// (a missing or null member reads as ""); false when it holds no text.
bool Member(const boost::json::object& o, std::string_view name, std::string& out) {
    // The loop does not stop at a match: when an object holds both "code" and "Code", the later
    // one decides.
    for (const auto& kv : o) {
        if (kv.key().size() != name.size() ||
            strncasecmp(kv.key().data(), name.data(), name.size()) != 0) {
            continue;
        }
        if (kv.value().is_null()) {
            out.clear();
        } else if (const auto* s = kv.value().if_string()) {
            out = std::string(*s);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<domain::Setting> ParseDeviceRules(std::string_view json) {
    std::vector<domain::Setting> out;
    auto v = util::json::Parse(json);
    if (!v || !v->is_array()) {
        return {};
    }
    for (const auto& item : v->as_array()) {
        const auto* o = item.if_object();
        // One item that is no object gives up the whole list, the rules before it included.
        if (o == nullptr) {
            return {};
        }
        domain::Setting rule;
        if (!Member(*o, "code", rule.code) || !Member(*o, "value", rule.value)) {
            return {};
        }
        out.push_back(std::move(rule));
    }
    return out;
}

bool GetDeviceValidation(const std::vector<domain::Setting>& rules,
                         std::string_view user_agent,
                         std::string_view device_name) {
    if (rules.empty()) {
        return true;
    }
    for (const auto& rule : rules) {
        if (rule.code.empty()) {
            return true;
        }
        if (rule.code == "00" && user_agent == kExamBrowserUserAgent) {
            return true;
        }
        // A case-sensitive search anywhere in the text: the value "App/4" matches "App/4.6" but
        // not "app/4.6".
        if (rule.code == "01" && user_agent.find(rule.value) != std::string_view::npos) {
            return true;
        }
        if (rule.code == "02" && device_name == domain::kExtensionDeviceName) {
            return true;
        }
    }
    return false;
}

}  // namespace helper
