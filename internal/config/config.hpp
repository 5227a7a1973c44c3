#pragma once

#include <map>
#include <string>
#include <vector>

namespace config {

// The process configuration, read once at start and only read afterwards.
struct Config {
    struct ServerPart {
        std::string Host;
        std::string Port;
        std::string ServerAssetURL;
        int ServerAssetCache = 900;
        bool ServerCacheInExam = false;
        bool WebSocketActive = false;
        bool LogReqActive = false;
        int WriteBufferSize = 4096;
        int MaxConnections = 20000;
        bool BehindProxy = false;
        std::string ProxyIpHeader;
    } Server;
    struct DatabasePart {
        std::string Host;
        std::string Port;
        std::string Name;
        std::string User;
        std::string Pass;
        std::string Tz;
        bool Encrypt = false;
        int ConnMaxLifetime = 0;
        int ConnMaxIdleTime = 0;
        int ConnMaxIdleSize = 0;
        int ConnMaxOpenSize = 0;
        std::string SecureKey;  // DB_SECURE_KEY, 32 bytes for the column cipher
    } Database;
    struct StoragePart {
        std::string Path;
    } Storage;
    struct SecurityPart {
        bool RateLimitActive = false;
        int RateLimitMax = 0;
        int RateLimitExp = 0;
        std::string BackupKey;  // SECURITY_BACKUP_KEY, 16 bytes for backup archives
    } Security;
    struct GooglePart {
        bool Active = false;
        std::string CredentialJson;
        std::string TokenURL;    // GOOGLE_TOKEN_URL, else the key file's token_uri
        std::string DocBaseURL;  // GOOGLE_DOC_BASE_URL, else Google's
    } Google;
    struct OpenAIPart {
        bool Active = false;
        std::string Model;
        std::string BaseURL;        // OPEN_AI_BASE_URL, else the model table's
        std::string GeminiBaseURL;  // GEMINI_BASE_URL, else Google's
        std::string AccessKey;
    } OpenAI;
};

// The service base addresses of the AI model table; build settings.
inline constexpr const char* kOpenAIBaseURL = "https://api.openai.com/v1/";
inline constexpr const char* kDeepSeekBaseURL = "https://api.deepseek.com/v1/";
inline constexpr const char* kGeminiBaseURL = "https://generativelanguage.googleapis.com/v1beta/";
inline constexpr const char* kGoogleDocBaseURL = "https://docs.googleapis.com/";

bool ParseFlag(const std::string& text);
int ParseInt(const std::string& text);

// Builds the record from a lookup of the environment (unset and empty alike);
// it also applies the model rule and, for gemini models, sets GEMINI_API_KEY
// through set_env.
using EnvLookup = std::string (*)(const char* key);
Config FromEnvironment(EnvLookup lookup, void (*set_env)(const char*, const char*));

// Reads an env file into key/value pairs. Returns false with an error text when
// the file cannot be read or a line cannot be parsed.
bool ReadEnvFile(const std::string& path,
                 std::vector<std::pair<std::string, std::string>>& out,
                 std::string& error);

// Loads the env file (process environment wins) and builds the record. The
// command line is parsed first: -h prints usage and exits 0, an unknown option
// exits 2, a file that cannot be loaded exits 1 after the plain log line and a
// 5-second wait.
Config GetConfig(int argc, char** argv);

}  // namespace config
