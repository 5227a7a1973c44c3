/*
 * Helpers that turn short test inputs into what the code under test consumes: environment
 * settings, workbook and PNG bytes, shell runs and in-process requests. WorkbookBytes goes through
 * a temporary file and PngBytes through a write callback, but both hand back plain strings.
 * PrepareStorage builds a quoted command line and leaves the running to RunCommand. CallApp passes
 * a request straight to the app's handler without a socket.
 */
#include "tests/support/fixtures.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/util/json.hpp"

namespace testsupport {

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    // had_ keeps an unset variable apart from one set to "".
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    old_ = had_ ? old : "";
    ::setenv(name, value.c_str(), 1);
    ::tzset();
}

// Puts back what the constructor found, so nested objects for one name must end in reverse order,
// as scopes do.
ScopedEnv::~ScopedEnv() {
    if (had_) {
        ::setenv(name_, old_.c_str(), 1);
    } else {
        ::unsetenv(name_);
    }
    ::tzset();
}

boost::json::value JsonOf(const std::string& body) {
    auto v = util::json::Parse(body);
    EXPECT_TRUE(v.has_value()) << body;
    // EXPECT_TRUE does not stop the test, so a failed parse still has to return something: a JSON
    // null.
    return v ? *v : boost::json::value();
}

std::map<std::string, std::string> DbEnv(const config::Config::DatabasePart& db) {
    return {{"DB_HOST", db.Host},
            {"DB_PORT", db.Port},
            {"DB_USER", db.User},
            {"DB_NAME", db.Name},
            {"DB_PASS", db.Pass}};
}

std::string WorkbookBytes(const Sheet& rows, const char* sheet) {
    namespace fs = std::filesystem;
    // The process id and the address of rows keep test processes and sheets alive at the same time
    // from sharing a file.
    fs::path path = fs::path(::testing::TempDir()) /
                    ("fixture-" + std::to_string(getpid()) + "-" +
                     std::to_string(reinterpret_cast<std::uintptr_t>(&rows)) + ".xlsx");
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet);
    // A blank cell is stored only with a format of its own.
    lxw_format* blank = workbook_add_format(wb);
    format_set_border(blank, LXW_BORDER_THIN);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // Cells are placed by index, so a skipped one shifts nothing: {"a", "", "c"} fills A1
            // and C1.
            if (rows[r][c] == kStoredBlank) {
                worksheet_write_blank(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                      blank);
            } else if (!rows[r][c].empty()) {
                worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                       rows[r][c].c_str(), nullptr);
            }
        }
    }
    // Closing is what writes the file, so it must come before the read below.
    EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    fs::remove(path);
    return ss.str();
}

CommandRun RunCommand(const std::string& cmd) {
    CommandRun run;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        // Output is drained to its end before pclose; a child facing a full pipe would otherwise
        // never finish.
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
            run.output.append(buf, n);
        }
        int st = pclose(p);
        run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return run;
}

int PrepareStorage(const std::string& storage, std::string* log) {
    auto quoted = [](const std::string& v) {
        std::string out = "'";
        for (char c : v) {
            // A single quote cannot be escaped inside single quotes, so it closes the text, adds
            // an escaped quote and reopens: it's becomes 'it'\''s'.
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return out + "'";
    };
    auto run = RunCommand("WRITE_TEMPLATES=" + quoted(WRITE_TEMPLATES_BIN) + " " +
                          quoted(std::string(SOURCE_DIR) + "/scripts/prepare_storage") + " " +
                          quoted(storage) + " 2>&1");
    if (log != nullptr) {
        *log = run.output;
    }
    return run.status;
}

std::string PngBytes(int w, int h, unsigned char shade) {
    std::string out;
    std::vector<unsigned char> px(static_cast<std::size_t>(w * h * 3), shade);
    // The encoder may deliver the PNG in pieces, so the callback appends. Each pixel has three
    // equal bytes, hence grey, and a row is w * 3 bytes long.
    stbi_write_png_to_func(
        [](void* ctx, void* d, int n) {
            static_cast<std::string*>(ctx)->append(static_cast<char*>(d),
                                                   static_cast<std::size_t>(n));
        },
        &out, w, h, 3, px.data(), w * 3);
    return out;
}

web::Response CallApp(web::App& app,
                      const std::string& method,
                      const std::string& path,
                      const std::string& query,
                      const std::string& body,
                      std::vector<std::pair<std::string, std::string>> headers) {
    web::Request req;
    req.method = method;
    req.path = path;
    req.raw_query = query;
    req.target = query.empty() ? path : path + "?" + query;
    req.body = body;
    req.headers = std::move(headers);
    web::Response res;
    app.Handle(req, res);
    return res;
}

}  // namespace testsupport
