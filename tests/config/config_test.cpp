/*
 * Checks how texts from the environment become config values, and which source wins when a file
 * and the process both set a name. Most tests go through Build, which feeds a map to
 * FromEnvironment and records what it tries to set, so they leave the real environment alone. The
 * tests of GetConfig and of the test settings do change process variables and unset them again,
 * while the env file tests write to the temporary directory.
 */
#include "internal/config/config.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "internal/config/test_settings.hpp"

namespace {

std::map<std::string, std::string> g_env;
// Records what the code under test asks to set, so a test can check for a name without touching
// the process. Both maps sit at file scope because Lookup and SetEnv receive nothing but the key
// and value.
std::map<std::string, std::string> g_set;

std::string Lookup(const char* k) {
    auto it = g_env.find(k);
    // A missing name reads as an empty text, so through Build an unset variable and an empty one
    // look the same.
    return it == g_env.end() ? "" : it->second;
}
void SetEnv(const char* k, const char* v) { g_set[k] = v; }

config::Config Build(std::map<std::string, std::string> env) {
    g_env = std::move(env);
    // Without this, names recorded by an earlier Build would still be counted in the next case.
    g_set.clear();
    return config::FromEnvironment(Lookup, SetEnv);
}

TEST(Config, FlagRule) {
    struct Case {
        std::string text;
        bool want;
    };
    // Only whole, exact spellings count as true: a trailing space or the mixed case of tRUE makes
    // the flag false.
    std::vector<Case> cases = {{"1", true},      {"t", true},    {"T", true},    {"TRUE", true},
                               {"true", true},   {"True", true}, {"yes", false}, {"on", false},
                               {"TRUE ", false}, {"0", false},   {"", false},    {"tRUE", false}};
    for (const auto& c : cases) {
        // The quotes make the empty text and the trailing space visible in a failure message.
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(Build({{"SERVER_WS_ACTIVE", c.text}}).Server.WebSocketActive, c.want);
    }
}

TEST(Config, IntegerRuleAndDefaults) {
    struct Case {
        const char* text;
        int asset_cache;
    };
    // Zero, negative and unreadable texts all fall back to 900. The whole text has to be a number:
    // 12x gives 900, not 12, while a leading plus is accepted.
    std::vector<Case> cases = {{"0", 900}, {"-5", 900}, {"abc", 900}, {"", 900},
                               {"1", 1},   {"+30", 30}, {"12x", 900}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Build({{"SERVER_ASSET_CACHE_TIME_SECOND", c.text}}).Server.ServerAssetCache,
                  c.asset_cache);
    }
    // The fallback for values below 1 doesn't hold for every integer: the connection limit keeps
    // its -3. WriteBufferSize isn't given here and shows its default.
    auto cfg = Build({{"DB_CONNECTION_MAX_OPEN_SIZE", "-3"}, {"SECURITY_RATE_LIMIT_MAX", "7"}});
    EXPECT_EQ(cfg.Server.WriteBufferSize, 4096);
    EXPECT_EQ(cfg.Database.ConnMaxOpenSize, -3);
    EXPECT_EQ(cfg.Security.RateLimitMax, 7);
    EXPECT_EQ(Build({{"SERVER_HOST", " spaced "}}).Server.Host, " spaced ")
        << "texts are not trimmed";
}

TEST(Config, AssetBaseWithoutTrailingSlash) {
    struct Case {
        const char* text;
        const char* want;
    };
    // All slashes at the end go, not just one, but those inside the address stay.
    std::vector<Case> cases = {{"http://cbt.test:8080/", "http://cbt.test:8080"},
                               {"http://cbt.test//", "http://cbt.test"},
                               {"https://cbt.test/ujian/", "https://cbt.test/ujian"},
                               {"http://cbt.test", "http://cbt.test"},
                               {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Build({{"SERVER_ASSET_URL", c.text}}).Server.ServerAssetURL, c.want);
    }
}

TEST(Config, ModelRule) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string model, base;
        bool gemini_key;
    };
    // While active, an unknown, empty or wrongly cased model becomes gpt-4o-mini, and the base
    // address follows the model unless one is given, which is kept as written, slash included.
    // While inactive, the name isn't checked and the base stays empty.
    std::vector<Case> cases = {
        {"unknown model",
         {{"OPEN_AI_ACTIVE", "1"}, {"OPEN_AI_MODEL", "gpt-9"}},
         "gpt-4o-mini",
         config::kOpenAIBaseURL,
         false},
        {"empty model", {{"OPEN_AI_ACTIVE", "1"}}, "gpt-4o-mini", config::kOpenAIBaseURL, false},
        {"deepseek",
         {{"OPEN_AI_ACTIVE", "1"}, {"OPEN_AI_MODEL", "deepseek-chat"}},
         "deepseek-chat",
         config::kDeepSeekBaseURL,
         false},
        {"gemini",
         {{"OPEN_AI_ACTIVE", "1"},
          {"OPEN_AI_MODEL", "gemini-2.5-pro"},
          {"OPEN_AI_ACCESS_KEY", "k1"}},
         "gemini-2.5-pro",
         "",
         false},
        {"own compatible server",
         {{"OPEN_AI_ACTIVE", "1"},
          {"OPEN_AI_MODEL", "deepseek-chat"},
          {"OPEN_AI_BASE_URL", "http://127.0.0.1:9/v1/"}},
         "deepseek-chat",
         "http://127.0.0.1:9/v1/",
         false},
        {"inactive keeps name", {{"OPEN_AI_MODEL", "deepseek-chat"}}, "deepseek-chat", "", false},
        {"case-sensitive",
         {{"OPEN_AI_ACTIVE", "1"}, {"OPEN_AI_MODEL", "GPT-4o"}},
         "gpt-4o-mini",
         config::kOpenAIBaseURL,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cfg = Build(c.env);
        EXPECT_EQ(cfg.OpenAI.Model, c.model);
        EXPECT_EQ(cfg.OpenAI.BaseURL, c.base);
        // The key goes to the clients, never into the process environment.
        EXPECT_EQ(g_set.count("GEMINI_API_KEY") == 1, c.gemini_key);
    }
}

TEST(Config, EnvFileForms) {
    std::string path = ::testing::TempDir() + "/cfg_test.env";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // ReadEnvFile opens the file.
    std::ofstream(path) << "# comment\n"
                           "A=plain\n"
                           "B=\"with # hash and = sign\"\n"
                           "C='single'\n"
                           "export D=exported\n"
                           "E=value # trailing comment\n"
                           "\n";
    std::vector<std::pair<std::string, std::string>> vars;
    std::string err;
    ASSERT_TRUE(config::ReadEnvFile(path, vars, err)) << err;
    std::map<std::string, std::string> m(vars.begin(), vars.end());
    EXPECT_EQ(m["A"], "plain");
    // Inside quotes the hash is part of the value; in the unquoted E it starts a comment, and the
    // space before it is dropped too.
    EXPECT_EQ(m["B"], "with # hash and = sign");
    EXPECT_EQ(m["C"], "single");
    EXPECT_EQ(m["D"], "exported");
    EXPECT_EQ(m["E"], "value");

    // Opening the file again truncates it, leaving one line without an equals sign, which has to
    // fail the whole read.
    std::ofstream(path) << "NOEQUALS\n";
    EXPECT_FALSE(config::ReadEnvFile(path, vars, err));
    EXPECT_FALSE(config::ReadEnvFile(path + ".missing", vars, err));
    EXPECT_NE(err.find("No such file"), std::string::npos) << err;
    std::remove(path.c_str());
}

TEST(Config, ProcessEnvironmentWinsOverTheFile) {
    std::string path = ::testing::TempDir() + "/cfg_env_test.env";
    std::ofstream(path) << "SERVER_PORT=1111\nSERVER_HOST=from-file\n";
    setenv("SERVER_PORT", "2222", 1);
    // Unset so that the host can only come from the file, while the port is set in both places
    // with different values.
    unsetenv("SERVER_HOST");
    std::string flag = "-env=" + path;
    char arg0[] = "server";
    // The array holds pointers into arg0 and flag, so both must outlive the GetConfig call.
    std::vector<char*> argv = {arg0, flag.data()};
    auto cfg = config::GetConfig(2, argv.data());
    EXPECT_EQ(cfg.Server.Port, "2222");
    EXPECT_EQ(cfg.Server.Host, "from-file");
    // Both names are cleared, so neither can reach later tests in this process.
    unsetenv("SERVER_PORT");
    unsetenv("SERVER_HOST");
    std::remove(path.c_str());
}

// The product's waits (a failed start's 5 s before exit, no cap on route
// limits, websocket pings every 5 s) hold unless a test shortens them.
TEST(Config, TestSettings) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        // Called again after each change below, so a reader that kept its first result would fail
        // the 250 check.
        std::chrono::milliseconds (*read)();
        milliseconds product;
    };
    const std::vector<Case> cases = {
        {"TEST_EXIT_WAIT_MS", config::ExitWait, milliseconds(5000)},
        {"TEST_ROUTE_LIMIT_MS", config::RouteLimitCap, milliseconds(0)},
        {"TEST_WS_PING_MS", config::WsPingPeriod, milliseconds(5000)},
        {"TEST_WS_LEAVE_MS", config::WsLeaveDelay, milliseconds(3000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unsetenv(c.name);
        EXPECT_EQ(c.read(), c.product);
        ::setenv(c.name, "", 1);
        // An empty text counts as unset and gives the product's value, not zero.
        EXPECT_EQ(c.read(), c.product);
        ::setenv(c.name, "250", 1);
        EXPECT_EQ(c.read(), milliseconds(250));
        ::unsetenv(c.name);
    }
    ::unsetenv("TEST_TRASH_SETTLED_FILE");
    EXPECT_EQ(config::TrashSettledFile(), "");
}

}  // namespace
