#pragma once

// Small builders shared by the tests.

#include <boost/json.hpp>
#include <map>
#include <string>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/http/web.hpp"
#include "tests/support/server.hpp"

namespace testsupport {

// The reply body parsed as JSON; a parse failure is a test failure.
boost::json::value JsonOf(const std::string& body);
inline boost::json::value JsonOf(const HttpReply& r) { return JsonOf(r.body); }

// Env-file lines that point the server at a scratch database.
std::map<std::string, std::string> DbEnv(const config::Config::DatabasePart& db);

// The bytes of a workbook with one sheet; "" cells are left unwritten and
// kStoredBlank cells are written without a value, as a formatted empty cell.
using Sheet = std::vector<std::vector<std::string>>;
inline const std::string kStoredBlank = "\x01stored-blank";
std::string WorkbookBytes(const Sheet& rows, const char* sheet = "Sheet1");

// A shell command's exit status (-1 when it did not end normally) and what
// it printed, standard error included when cmd redirects it.
struct CommandRun {
    int status = -1;
    std::string output;
};
CommandRun RunCommand(const std::string& cmd);

// The install's storage step (scripts/prepare_storage, with this build's
// write_templates) on a storage folder; its exit status, and what it printed
// in *log when given.
int PrepareStorage(const std::string& storage, std::string* log = nullptr);

// Sets an environment variable for the life of a test; a server started
// meanwhile inherits it. A zone set this way (TZ) holds for the test's own
// local times too.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// The bytes of a small grey PNG.
std::string PngBytes(int w, int h, unsigned char shade);

// One request through the whole chain in-process; query without "?".
web::Response CallApp(web::App& app,
                      const std::string& method,
                      const std::string& path,
                      const std::string& query = "",
                      const std::string& body = "",
                      std::vector<std::pair<std::string, std::string>> headers = {});

}  // namespace testsupport
