#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string Header(const std::string& lower_name) const {
        auto it = headers.find(lower_name);
        return it == headers.end() ? "" : it->second;
    }
};

// One request over loopback with libcurl; headers as "Name: value".
HttpReply Http(const std::string& method,
               const std::string& url,
               const std::vector<std::string>& headers = {},
               const std::string& body = "");

// One multipart POST with a single file part.
HttpReply HttpUpload(const std::string& url,
                     const std::vector<std::string>& headers,
                     const std::string& field,
                     const std::string& filename,
                     const std::string& data);

// The same with text fields beside the file part.
HttpReply HttpUpload(const std::string& url,
                     const std::vector<std::string>& headers,
                     const std::string& field,
                     const std::string& filename,
                     const std::string& data,
                     const std::vector<std::pair<std::string, std::string>>& fields);

// The real server binary started with an env file of its own in a temp
// folder (with the storage folder and its two required sub-folders).
class ServerProcess {
public:
    // vars: env-file lines "KEY=value" added to the defaults (database of the
    // given parts, a free port, the temp storage folder).
    explicit ServerProcess(std::map<std::string, std::string> vars, bool make_storage = true);
    ~ServerProcess();

    // Starts and waits until the port answers or the process ends.
    bool Start(std::vector<std::string> extra_args = {}, bool use_env_flag = true);
    // Sends a signal to the running process.
    void Signal(int sig);
    // Waits for the process to end; returns its exit status (-1 on timeout).
    int WaitExit(int timeout_seconds);
    std::string Url(const std::string& path) const;
    std::string Stdout() const;
    std::string Stderr() const;
    const std::string& Dir() const { return dir_; }
    const std::string& StoragePath() const { return storage_; }
    // Waits, at most timeout_seconds, until n trash steps have ended (each
    // writes its lines to the trash, or finds nothing to keep, before it
    // ends); returns how many have.
    std::size_t WaitTrashSettled(std::size_t n, int timeout_seconds = 10) const;
    int Port() const { return port_; }

private:
    bool Launch(const std::vector<std::string>& extra_args, bool use_env_flag);
    void UsePort(int port);
    void WriteEnv() const;

    std::string dir_;
    std::string storage_;
    std::string env_file_;
    std::map<std::string, std::string> env_;
    bool port_chosen_ = false, asset_url_chosen_ = false;  // by the caller
    int port_ = 0;
    int pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
};

int FreePort();

// The texts of the two refusals most routes share.
inline constexpr const char* kNotFound = "Data yang diminta tidak ditemukan";
inline constexpr const char* kPermission = "Anda tidak diperbolehkan untuk melakukan aksi ini";

// The envelope's message, or a marker holding the body when it is no envelope.
std::string Message(const HttpReply& r);

}  // namespace testsupport
