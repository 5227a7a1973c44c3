// The allowed-client rules of a sign-in: how the setting reads and which
// clients each rule admits.

#include "internal/helper/device_validation.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kBrowser(helper::kExamBrowserUserAgent);
constexpr const char* kChrome = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36";

TEST(DeviceValidation, SettingAndRules) {
    struct Case {
        const char* name;
        std::string setting;
        std::string user_agent;
        std::string device_name;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"empty setting allows all", "", kChrome, "web", true},
        {"not JSON allows all", "{oops", kChrome, "web", true},
        {"an object is no list", R"({"code":"00"})", kChrome, "web", true},
        {"an entry that is no object voids the list", R"([{"code":"00"},7])", kChrome, "web", true},
        {"a code that is no text voids the list", R"([{"code":0}])", kChrome, "web", true},
        {"empty list allows all", "[]", kChrome, "web", true},
        {"first rule with empty code", R"([{"code":""},{"code":"00"}])", kChrome, "web", true},
        {"missing code reads empty", R"([{"value":"x"}])", kChrome, "web", true},
        {"exam browser admitted", R"([{"code":"00"}])", kBrowser, "web", true},
        {"other agent refused by 00", R"([{"code":"00"}])", kChrome, "web", false},
        {"00 is the whole agent, not a part", R"([{"code":"00"}])", kBrowser + " extra", "web",
         false},
        {"01 contained", R"([{"code":"01","value":"Chrome/120"}])", kChrome, "web", true},
        {"01 not contained", R"([{"code":"01","value":"Firefox"}])", kChrome, "web", false},
        {"01 empty value matches all", R"([{"code":"01","value":""}])", kChrome, "web", true},
        {"keys in any case", R"([{"CODE":"01","Value":"Firefox"}])", kChrome, "web", false},
        {"02 extension", R"([{"code":"02"}])", kChrome, "ChromeExtOrvandelCBT", true},
        {"02 other name", R"([{"code":"02"}])", kChrome, "chromeextorvandelcbt", false},
        {"later rule admits", R"([{"code":"00"},{"code":"02"}])", kChrome, "ChromeExtOrvandelCBT",
         true},
        {"unknown codes refuse all", R"([{"code":"03"},{"code":"x"}])", kBrowser,
         "ChromeExtOrvandelCBT", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rules = helper::ParseDeviceRules(c.setting);
        EXPECT_EQ(helper::GetDeviceValidation(rules, c.user_agent, c.device_name), c.allowed);
    }
}

}  // namespace
