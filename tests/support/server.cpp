/*
 * Runs the server binary as a child process for tests and talks to it with libcurl. A
 * ServerProcess makes a temp folder for the env file, the storage and the captured output; Start
 * launches the binary and polls until it listens, and the destructor kills what still runs and
 * removes the folder. exited_ and status_ record a child already reaped, so that Signal and the
 * destructor leave its pid alone. The HTTP helpers go through Perform, which fills one HttpReply
 * and hands it to KeepReply for the log.
 */
#include "tests/support/server.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "internal/util/json.hpp"

namespace testsupport {

namespace {

// libcurl calls this for each piece of the body; a returned count other than the one handed in
// would abort the transfer.
size_t OnBody(char* p, size_t s, size_t n, void* u) {
    static_cast<std::string*>(u)->append(p, s * n);
    return s * n;
}

// Called by libcurl once per header line. A line without a colon, such as "HTTP/1.1 200 OK", is
// passed over; a name that comes twice keeps its last value.
size_t OnHeader(char* p, size_t s, size_t n, void* u) {
    auto* r = static_cast<HttpReply*>(u);
    std::string line(p, s * n);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string k = line.substr(0, colon);
        for (auto& c : k) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string v = line.substr(colon + 1);
        while (!v.empty() && (v.front() == ' ')) {
            v.erase(0, 1);
        }
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) {
            v.pop_back();
        }
        r->headers[k] = v;
    }
    return s * n;
}

// A file that does not exist gives "", so output can be asked for before the child has created it.
std::string ReadFile(const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// Binding to port 0 makes the kernel pick an unused port, and getsockname reads which. Nothing
// reserves it after the close.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

namespace {

// With REPLY_LOG_DIR set, every reply is kept as one JSON line of
// replies-<pid>.jsonl there, for scripts/test to check against the API
// guide: method, path, status, content type and a JSON body.
void KeepReply(const std::string& method, const std::string& url, const HttpReply& r) {
    static const char* dir = std::getenv("REPLY_LOG_DIR");
    if (dir == nullptr || *dir == '\0' || r.status == 0) {
        return;
    }
    auto start = url.find("://");
    start = url.find('/', start == std::string::npos ? 0 : start + 3);
    std::string path = start == std::string::npos ? "/" : url.substr(start);
    path = path.substr(0, path.find_first_of("?#"));
    boost::json::object line{{"method", method},
                             {"path", path},
                             {"status", r.status},
                             {"content_type", r.Header("content-type")}};
    if (r.Header("content-type").rfind("application/json", 0) == 0 &&
        r.body.size() < 4 * 1024 * 1024) {
        line["body"] = r.body;
    }
    std::string text = util::json::Write(line) + "\n";
    // The lock keeps the lines of parallel threads whole, and the process id in the name keeps
    // test processes apart.
    static std::mutex mu;
    std::lock_guard<std::mutex> lock(mu);
    std::ofstream out(std::string(dir) + "/replies-" + std::to_string(getpid()) + ".jsonl",
                      std::ios::app);
    out << text;
}

// Runs a prepared handle with the headers and fills the reply.
HttpReply Perform(CURL* c,
                  const std::string& method,
                  const std::string& url,
                  const std::vector<std::string>& headers) {
    HttpReply r;
    curl_slist* hl = nullptr;
    for (const auto& h : headers) {
        hl = curl_slist_append(hl, h.c_str());
    }
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, hl);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 90L);
    // A transfer that fails or runs past 90 seconds leaves status at 0, though headers and body
    // may hold what came before.
    if (curl_easy_perform(c) == CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        r.status = static_cast<int>(code);
    }
    curl_slist_free_all(hl);
    KeepReply(method, url, r);
    return r;
}

}  // namespace

HttpReply HttpUpload(const std::string& url,
                     const std::vector<std::string>& headers,
                     const std::string& field,
                     const std::string& filename,
                     const std::string& data) {
    return HttpUpload(url, headers, field, filename, data, {});
}

HttpReply HttpUpload(const std::string& url,
                     const std::vector<std::string>& headers,
                     const std::string& field,
                     const std::string& filename,
                     const std::string& data,
                     const std::vector<std::pair<std::string, std::string>>& fields) {
    CURL* c = curl_easy_init();
    curl_mime* mime = curl_mime_init(c);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, field.c_str());
    curl_mime_filename(part, filename.c_str());
    curl_mime_type(part, "application/octet-stream");
    curl_mime_data(part, data.data(), data.size());
    for (const auto& [name, value] : fields) {
        curl_mimepart* text = curl_mime_addpart(mime);
        curl_mime_name(text, name.c_str());
        curl_mime_data(text, value.data(), value.size());
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
    auto all = headers;
    // "Expect:" with no value removes the header libcurl may add to a large POST, so the body does
    // not wait for a 100 Continue.
    all.push_back("Expect:");
    HttpReply r = Perform(c, "POST", url, all);
    curl_mime_free(mime);
    curl_easy_cleanup(c);
    return r;
}

HttpReply Http(const std::string& method,
               const std::string& url,
               const std::vector<std::string>& headers,
               const std::string& body) {
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "HEAD") {
        // Changing only the method name would leave libcurl waiting for the body that a HEAD
        // reply's content-length announces.
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    }
    // These three methods set the fields even for an empty body, so that a content-length of 0 is
    // sent. libcurl does not copy the buffer: body must live until Perform returns.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    HttpReply r = Perform(c, method, url, headers);
    curl_easy_cleanup(c);
    return r;
}

ServerProcess::ServerProcess(std::map<std::string, std::string> vars, bool make_storage) {
    // An array rather than a literal, because mkdtemp writes the chosen name over the X's.
    char tmpl[] = "/tmp/orvandel-srv-XXXXXX";
    dir_ = mkdtemp(tmpl);
    storage_ = dir_ + "/storage";
    if (make_storage) {
        std::filesystem::create_directories(storage_ + "/directory-generic-gen");
        std::filesystem::create_directories(storage_ + "/zux-templates");
    }
    env_ = {
        {"SERVER_HOST", "127.0.0.1"},
        {"STORAGE_PATH", storage_},
        {"DB_TZ", "UTC"},
        {"DB_CONNECTION_MAX_IDLE_SIZE", "4"},
        {"DB_CONNECTION_MAX_OPEN_SIZE", "8"},
        {"SECURITY_BACKUP_KEY", "0123456789abcdef"},
        {"DB_SECURE_KEY", "0123456789abcdef0123456789abcdef"},
        {"TEST_TRASH_SETTLED_FILE", dir_ + "/trash-settled"},
        // Checked only where TEST_HELD_CPU_MS is set (scripts/test sets it).
        {"TEST_HELD_REPORT", dir_ + "/held"},
    };
    UsePort(FreePort());
    if (const char* held = std::getenv("TEST_HELD_CPU_MS"); held != nullptr && *held != '\0') {
        env_["TEST_HELD_CPU_MS"] = held;
    }
    // The caller's values replace defaults of the same key. The two flags remember which addresses
    // came from the caller, so that a retry in Start keeps them.
    for (auto& [k, v] : vars) {
        env_[k] = v;
    }
    port_chosen_ = vars.contains("SERVER_PORT");
    asset_url_chosen_ = vars.contains("SERVER_ASSET_URL");
    env_file_ = dir_ + "/test.env";
    WriteEnv();
}

// The port, and the asset address that names it.
void ServerProcess::UsePort(int port) {
    port_ = port;
    env_["SERVER_PORT"] = std::to_string(port);
    env_["SERVER_ASSET_URL"] = "http://127.0.0.1:" + std::to_string(port) + "/";
}

void ServerProcess::WriteEnv() const {
    std::ofstream out(env_file_, std::ios::trunc);
    for (const auto& [k, v] : env_) {
        out << k << "=" << v << "\n";
    }
}

ServerProcess::~ServerProcess() {
    // Ending and reaping the child comes first: its output is then complete for the checks below,
    // and it no longer writes into the folder to be removed.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // Where TEST_HELD_LOG names a file, the watchdog's lines of every server
    // the run started are gathered there, to see which routes held a network
    // thread (a loaded machine can stretch any request, so they are not
    // failures by themselves).
    if (const char* held = std::getenv("TEST_HELD_LOG"); held != nullptr && *held != '\0') {
        std::istringstream lines(Stderr());
        std::ofstream log(held, std::ios::app);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("network thread held") != std::string::npos) {
                log << line << "\n";
            }
        }
    }
    // A stretch of a fiber that held its network thread fails the test that
    // ran it; the run's own report gets it too.
    if (std::string steps = ReadFile(dir_ + "/held"); !steps.empty()) {
        ADD_FAILURE() << steps;
        if (const char* report = std::getenv("TEST_HELD_REPORT"); report != nullptr && *report) {
            std::ofstream(report, std::ios::app) << steps;
        }
    }
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

bool ServerProcess::Start(std::vector<std::string> extra_args, bool use_env_flag) {
    // A port found free can be taken before the server binds it (an outgoing
    // connection of a test running beside this one may get it): the server
    // then exits saying so, and starts again on another port, unless the
    // caller chose the port.
    for (int attempt = 0;; ++attempt) {
        if (Launch(extra_args, use_env_flag)) {
            return true;
        }
        // With exited_ still false Launch ran out of time, which another port would not cure.
        // Attempts count from 0 to 4, so the server is launched at most five times.
        if (!exited_ || attempt == 4 || !use_env_flag || port_chosen_ ||
            Stderr().find("already in use") == std::string::npos) {
            return false;
        }
        const std::string asset_url = env_["SERVER_ASSET_URL"];
        UsePort(FreePort());
        if (asset_url_chosen_) {
            env_["SERVER_ASSET_URL"] = asset_url;
        }
        WriteEnv();
        // Without this reset WaitExit would answer with the former child's status, and the
        // destructor would leave the new one running.
        exited_ = false;
        status_ = -1;
    }
}

// Forks the server and polls every 50 ms, for at most 30 seconds. On a timeout the child runs on
// with exited_ false, and is left to WaitExit or the destructor.
bool ServerProcess::Launch(const std::vector<std::string>& extra_args, bool use_env_flag) {
    std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    pid_ = fork();
    if (pid_ == 0) {
        // O_TRUNC drops a former attempt's output, which Start would otherwise search again.
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        if (chdir(dir_.c_str()) != 0) {
            // _exit rather than exit: the child is a copy of the test process and must not run its
            // exit handlers or flush its buffers a second time.
            _exit(127);
        }
        // The environment must not leak database keys of the developer's own.
        // Nor the run's report of held threads: each server reports into its
        // own folder, so the failure names the test that caused it.
        for (const char* k : {"SERVER_PORT", "DB_HOST", "DB_PORT", "DB_NAME", "STORAGE_PATH",
                              "TEST_HELD_REPORT", "TEST_HELD_CPU_MS"}) {
            unsetenv(k);
        }
        std::vector<std::string> args = {SERVER_BIN};
        if (use_env_flag) {
            args.push_back("-env");
            args.push_back(env_file_);
        }
        for (auto& a : extra_args) {
            args.push_back(a);
        }
        // These pointers lead into the strings of args, which must not change before execv; the
        // list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(SERVER_BIN, argv.data());
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            exited_ = true;
            // A child ended by a signal gets 128 plus the signal's number, as in a shell: SIGKILL,
            // 9, gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return false;
        }
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port_));
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        // The port alone may be another process's: this one is up once it
        // says it listens.
        if (ok && Stdout().find("Listening on") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void ServerProcess::Signal(int sig) {
    if (pid_ > 0 && !exited_) {
        kill(pid_, sig);
    }
}

// A child can be reaped only once, so its status is kept and later calls answer at once. After a
// timeout the child is untouched and may be waited for again.
int ServerProcess::WaitExit(int timeout_seconds) {
    if (exited_) {
        return status_;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            exited_ = true;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

std::string ServerProcess::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string ServerProcess::Stdout() const { return ReadFile(dir_ + "/stdout"); }
std::string ServerProcess::Stderr() const { return ReadFile(dir_ + "/stderr"); }

// Each finished step counts as one line end, so a half-written line is not counted. The file is
// read before the clock is checked, so even a timeout of 0 gives a real count; the result can
// exceed n.
std::size_t ServerProcess::WaitTrashSettled(std::size_t n, int timeout_seconds) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    for (;;) {
        const std::string text = ReadFile(dir_ + "/trash-settled");
        auto settled = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        if (settled >= n || std::chrono::steady_clock::now() >= until) {
            return settled;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A body that is an object must hold a string under "message", since at() and as_string() throw
// otherwise.
std::string Message(const HttpReply& r) {
    auto v = util::json::Parse(r.body);
    if (!v || !v->is_object()) {
        return "<no envelope: " + r.body + ">";
    }
    return std::string(v->at("message").as_string());
}

}  // namespace testsupport
