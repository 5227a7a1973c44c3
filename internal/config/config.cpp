/*
 * Builds the process configuration from an env file and the process environment, and reads the
 * waits and report paths that tests override. GetConfig parses the command line, has ReadEnvFile
 * split the file into pairs, stores in the environment those not set there yet, and lets
 * FromEnvironment fill the record through a lookup. The environment is the state all of this
 * shares: the TEST_ readers look it up anew on each call, so they see a value of the env file only
 * once GetConfig has stored it. An unknown option or an unreadable file ends the process instead
 * of returning.
 */
#include "internal/config/config.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "internal/config/test_settings.hpp"
#include "internal/util/hai/hai.hpp"

namespace config {

namespace {

struct ModelEntry {
    const char* name;
    const char* base_url;
};

// The first row doubles as the fallback: FromEnvironment starts its search there and keeps it when
// no name matches, so reordering the table changes the default model. The gemini rows have no
// address because theirs is kept apart, in GeminiBaseURL.
const ModelEntry kModels[] = {
    {"gpt-4o-mini", kOpenAIBaseURL},
    {"o1", kOpenAIBaseURL},
    {"o3-mini", kOpenAIBaseURL},
    {"gpt-4o", kOpenAIBaseURL},
    {"chatgpt-4o-latest", kOpenAIBaseURL},
    {"gpt-4.5-preview", kOpenAIBaseURL},
    {"deepseek-chat", kDeepSeekBaseURL},
    {"deepseek-reasoner", kDeepSeekBaseURL},
    {"gemini-2.5-flash", ""},
    {"gemini-2.5-pro", ""},
    {"gemini-2.5-flash-lite", ""},
};

// '\r' is in the set so that a file with CRLF line ends reads the same as one without, since
// getline removes only the '\n'.
std::string Trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return "";
    }
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// GetConfig calls this before any pair of the file is stored, so only a TEST_EXIT_WAIT_MS of the
// process's own environment can shorten the wait here.
[[noreturn]] void FailLoad(const std::string& error) {
    hai::Print("error load configuration file:  " + error);
    std::this_thread::sleep_for(ExitWait());
    std::exit(1);
}

const char* kUsage =
    "Usage of server:\n"
    "  -env string\n"
    "    \tLokasi file env\n";

// A std::string must not be built from a null pointer, so an unset variable becomes "".
std::string GetEnv(const char* key) {
    const char* v = std::getenv(key);
    return v == nullptr ? std::string() : std::string(v);
}

void SetEnv(const char* key, const char* value) { setenv(key, value, 1); }

}  // namespace

// Exact spellings only, without trimming or case folding: "tRUE", "yes" and " 1" are false, as is
// an empty text.
bool ParseFlag(const std::string& t) {
    return t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True";
}

// Anything but a whole decimal number with an optional sign gives 0, so a caller cannot tell "0"
// from "12x" or "". FromEnvironment builds on that: where it has a default, a value below 1 takes
// it.
int ParseInt(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    std::size_t i = 0;
    bool neg = false;
    if (text[0] == '+' || text[0] == '-') {
        neg = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) {
        return 0;
    }
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return 0;
        }
        v = v * 10 + (text[i] - '0');
        // Tested after every digit, so v stays far below the limit of long long however long the
        // text is. The test is on the magnitude: 2147483647 passes with either sign, -2147483648
        // gives 0.
        if (v > 2147483647LL) {
            return 0;  // out of range is not a number we can use
        }
    }
    return static_cast<int>(neg ? -v : v);
}

// Variables are read only through get, so a caller can supply values without touching the process
// environment. Numbers without a default here, such as the DB_ ones, are 0 when unset or
// unreadable.
Config FromEnvironment(EnvLookup get, void (*set_env)(const char*, const char*)) {
    Config c;
    c.Server.Host = get("SERVER_HOST");
    c.Server.Port = get("SERVER_PORT");
    c.Server.ServerAssetURL = get("SERVER_ASSET_URL");
    // Every file address is this base, "/wormhole/" and a path: a base that
    // ends in "/" would give "//wormhole/...", which nothing serves.
    while (!c.Server.ServerAssetURL.empty() && c.Server.ServerAssetURL.back() == '/') {
        c.Server.ServerAssetURL.pop_back();
    }
    c.Server.ServerAssetCache = ParseInt(get("SERVER_ASSET_CACHE_TIME_SECOND"));
    // Covers unset, negative and unreadable alike: "15m" parses to 0 and so becomes 900.
    if (c.Server.ServerAssetCache < 1) {
        c.Server.ServerAssetCache = 900;
    }
    c.Server.ServerCacheInExam = ParseFlag(get("SERVER_CACHE_IN_EXAM_ENABLE"));
    c.Server.WebSocketActive = ParseFlag(get("SERVER_WS_ACTIVE"));
    c.Server.LogReqActive = ParseFlag(get("SERVER_LOG_REQ_ACTIVE"));
    c.Server.WriteBufferSize = ParseInt(get("SERVER_WRITE_BUFFER_SIZE"));
    if (c.Server.WriteBufferSize < 1) {
        c.Server.WriteBufferSize = 4096;
    }
    c.Server.MaxConnections = ParseInt(get("SERVER_MAX_CONNECTIONS"));
    if (c.Server.MaxConnections < 1) {
        c.Server.MaxConnections = 20000;
    }
    c.Server.BehindProxy = ParseFlag(get("SERVER_BEHIND_PROXY"));
    c.Server.ProxyIpHeader = get("SERVER_PROXY_REAL_API_HEADER");

    c.Database.Host = get("DB_HOST");
    c.Database.Port = get("DB_PORT");
    c.Database.Name = get("DB_NAME");
    c.Database.User = get("DB_USER");
    c.Database.Pass = get("DB_PASS");
    c.Database.Tz = get("DB_TZ");
    c.Database.Encrypt = ParseFlag(get("DB_SECURE_ENCRYPT"));
    c.Database.ConnMaxLifetime = ParseInt(get("DB_CONNECTION_MAX_LIFETIME"));
    c.Database.ConnMaxIdleTime = ParseInt(get("DB_CONNECTION_MAX_IDLE_TIME"));
    c.Database.ConnMaxIdleSize = ParseInt(get("DB_CONNECTION_MAX_IDLE_SIZE"));
    c.Database.ConnMaxOpenSize = ParseInt(get("DB_CONNECTION_MAX_OPEN_SIZE"));
    c.Database.SecureKey = get("DB_SECURE_KEY");

    c.Storage.Path = get("STORAGE_PATH");

    c.Security.RateLimitActive = ParseFlag(get("SECURITY_RATE_LIMIT_ACTIVE"));
    c.Security.RateLimitMax = ParseInt(get("SECURITY_RATE_LIMIT_MAX"));
    c.Security.RateLimitExp = ParseInt(get("SECURITY_RATE_LIMIT_EXP"));
    c.Security.BackupKey = get("SECURITY_BACKUP_KEY");

    c.Google.Active = ParseFlag(get("GOOGLE_DOC_ACTIVE"));
    c.Google.CredentialJson = get("GOOGLE_CREDENTIAL");
    // A site's proxy, or a local server in tests.
    c.Google.TokenURL = get("GOOGLE_TOKEN_URL");
    c.Google.DocBaseURL = get("GOOGLE_DOC_BASE_URL");
    if (c.Google.DocBaseURL.empty()) {
        c.Google.DocBaseURL = kGoogleDocBaseURL;
    }

    c.OpenAI.Active = ParseFlag(get("OPEN_AI_ACTIVE"));
    c.OpenAI.Model = get("OPEN_AI_MODEL");
    c.OpenAI.AccessKey = get("OPEN_AI_ACCESS_KEY");
    // With the switch off, Model and AccessKey stay as read and both addresses stay empty.
    if (c.OpenAI.Active) {
        const ModelEntry* found = &kModels[0];
        for (const auto& m : kModels) {
            if (c.OpenAI.Model == m.name) {
                found = &m;
                break;
            }
        }
        c.OpenAI.Model = found->name;
        c.OpenAI.BaseURL = found->base_url;
        c.OpenAI.GeminiBaseURL = kGeminiBaseURL;
        // A site's own compatible server; the key goes to the clients
        // directly, never into the process environment.
        if (std::string own = get("OPEN_AI_BASE_URL"); !own.empty()) {
            // Replaces the table's address whichever model was chosen.
            c.OpenAI.BaseURL = own;
        }
        if (std::string own = get("GEMINI_BASE_URL"); !own.empty()) {
            c.OpenAI.GeminiBaseURL = own;
        }
    }
    (void)set_env;
    return c;
}

// out is appended to, never cleared, and on failure it keeps the pairs read before the bad line,
// so a caller should use it only after true.
bool ReadEnvFile(const std::string& path,
                 std::vector<std::pair<std::string, std::string>>& out,
                 std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in an error text is the line's place in
        // the file.
        ++n;
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') {
            continue;
        }
        if (t.rfind("export ", 0) == 0) {
            t = Trim(t.substr(7));
        }
        // Only the first '=' splits: A=b=c gives the key A and the value b=c.
        auto eq = t.find('=');
        if (eq == std::string::npos) {
            error = "unexpected character in line " + std::to_string(n) + " of " + path;
            return false;
        }
        std::string key = Trim(t.substr(0, eq));
        std::string val = Trim(t.substr(eq + 1));
        if (key.empty()) {
            error = "empty key in line " + std::to_string(n) + " of " + path;
            return false;
        }
        if (!val.empty() && (val[0] == '"' || val[0] == '\'')) {
            char q = val[0];
            // Whatever follows the closing quote is dropped, so KEY="a b" # note gives a b, while
            // a '#' between the quotes is kept.
            auto close = val.find(q, 1);
            if (close == std::string::npos) {
                error = "unterminated quoted value in line " + std::to_string(n) + " of " + path;
                return false;
            }
            std::string inner = val.substr(1, close - 1);
            // Only double quotes know escapes: \n becomes a newline, and a backslash before
            // another character gives that character. Text in single quotes is taken as it stands.
            if (q == '"') {
                std::string un;
                for (std::size_t i = 0; i < inner.size(); ++i) {
                    if (inner[i] == '\\' && i + 1 < inner.size()) {
                        char e = inner[++i];
                        un.push_back(e == 'n' ? '\n' : e);
                    } else {
                        un.push_back(inner[i]);
                    }
                }
                inner = un;
            }
            val = inner;
        } else {
            // A '#' starts a comment only after a space: a#b stays whole, a #b gives a.
            auto hash = val.find(" #");
            if (hash != std::string::npos) {
                val = Trim(val.substr(0, hash));
            }
        }
        out.emplace_back(key, val);
    }
    return true;
}

// Call it before other threads start: setenv must not run while another thread reads the
// environment.
Config GetConfig(int argc, char** argv) {
    std::string env_path;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            break;
        }
        std::string name = a;
        // Any number of leading dashes is dropped, so -env and --env are the same option.
        while (!name.empty() && name[0] == '-') {
            name.erase(0, 1);
        }
        if (a.size() < 2 || a[0] != '-') {
            break;  // first non-option argument ends option parsing
        }
        std::string value;
        bool has_value = false;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            has_value = true;
        }
        if (name == "h" || name == "help") {
            std::fputs(kUsage, stderr);
            std::exit(0);
        }
        if (name != "env") {
            std::fprintf(stderr, "flag provided but not defined: -%s\n%s", name.c_str(), kUsage);
            std::exit(2);
        }
        // Without "=", the next argument is the value, even one that begins with a dash. When the
        // option is repeated the last one wins, and an empty value falls back to ".env".
        if (!has_value) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "flag needs an argument: -env\n%s", kUsage);
                std::exit(2);
            }
            value = argv[++i];
        }
        env_path = value;
    }
    if (env_path.empty()) {
        env_path = ".env";
    }
    std::vector<std::pair<std::string, std::string>> vars;
    std::string error;
    if (!ReadEnvFile(env_path, vars, error)) {
        FailLoad(error);
    }
    // A variable set to an empty text still counts as set. Of a key repeated in the file the first
    // pair wins, since the second finds it stored.
    for (const auto& [k, v] : vars) {
        // The process environment wins over the file.
        if (std::getenv(k.c_str()) == nullptr) {
            setenv(k.c_str(), v.c_str(), 1);
        }
    }
    return FromEnvironment(GetEnv, SetEnv);
}

namespace {

// Only unset or empty gives the fallback. strtol reads leading digits, so "250ms" is 250, and a
// text without a number is 0.
std::chrono::milliseconds TestMs(const char* name, std::chrono::milliseconds fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') {
        return fallback;
    }
    return std::chrono::milliseconds(std::strtol(v, nullptr, 10));
}

}  // namespace

std::chrono::milliseconds ExitWait() {
    return TestMs("TEST_EXIT_WAIT_MS", std::chrono::seconds(5));
}

std::chrono::milliseconds RouteLimitCap() {
    return TestMs("TEST_ROUTE_LIMIT_MS", std::chrono::milliseconds(0));
}

std::chrono::milliseconds WsPingPeriod() {
    return TestMs("TEST_WS_PING_MS", std::chrono::seconds(5));
}

std::chrono::milliseconds WsLeaveDelay() {
    return TestMs("TEST_WS_LEAVE_MS", std::chrono::seconds(3));
}

// The two values must keep the order of the limits' fields, interval and then shed_after; each
// falls back on its own.
base::QueueLimits QueueLimits() {
    const base::QueueLimits defaults;
    return {TestMs("TEST_POOL_INTERVAL_MS", defaults.interval),
            TestMs("TEST_POOL_SHED_MS", defaults.shed_after)};
}

// The variable counts milliseconds and the return type widens it: 20 gives 20000 microseconds.
std::chrono::microseconds HeldCpuLimit() {
    return TestMs("TEST_HELD_CPU_MS", std::chrono::milliseconds(0));
}

std::string HeldReportFile() {
    const char* v = std::getenv("TEST_HELD_REPORT");
    return v == nullptr ? "" : v;
}

std::string TrashSettledFile() {
    const char* v = std::getenv("TEST_TRASH_SETTLED_FILE");
    return v == nullptr ? "" : v;
}

}  // namespace config
