/*
 * Reports the host name, the clock time and the program version, and checks that the storage root
 * holds its required folders. The folder check is a free function that returns a name, so it can
 * be called without side effects; CheckLocalSetup turns a non-empty answer into a message and the
 * end of the process.
 */
#include "internal/service/matrix_service.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "internal/util/hai/hai.hpp"
#include "internal/util/timefmt.hpp"

namespace service {

namespace {

class matrixService final : public domain::MatrixService {
public:
    explicit matrixService(container::Repository* r) : r_(r) {}

    domain::Result<dto::MatrixData> Index(const base::Ctx&) override {
        dto::MatrixData d;
        char host[256];
        if (gethostname(host, sizeof host) == 0) {
            // gethostname need not terminate a name it had to cut, so the last byte is set before
            // the buffer is read as a string.
            host[sizeof host - 1] = '\0';
            d.server_host = host;
        }
        d.server_time = util::FormatClock(std::chrono::system_clock::now());
        d.zux_version = domain::kVersion;
        return d;
    }

private:
    [[maybe_unused]] container::Repository* r_;
};

class ecosystemService final : public domain::EcosystemService {
public:
    ecosystemService(container::Repository* r, const config::Config* c) : r_(r), c_(c) {}

    void CheckLocalSetup() override {
        if (!MissingStorageFolder(c_->Storage.Path).empty()) {
            hai::PlainError(
                "Kami mendeteksi STORAGE_PATH pada file .env tidak diset dengan benar, kami tidak "
                "melihat folder default zux cbt");
            std::this_thread::sleep_for(std::chrono::seconds(5));
            // std::exit does not return, so a caller that gets control back has both folders in
            // place.
            std::exit(55);
        }
    }

private:
    [[maybe_unused]] container::Repository* r_;
    const config::Config* c_;
};

}  // namespace

std::string MissingStorageFolder(const std::string& storage_path) {
    for (const char* name : {"directory-generic-gen", "zux-templates"}) {
        // An empty storage path looks in the working directory: "" gives "zux-templates", while
        // "/srv/data" gives "/srv/data/zux-templates".
        std::string p = storage_path.empty() ? name : storage_path + "/" + name;
        struct stat st {};
        // Only non-existence fails: a file of that name or an unreadable
        // parent passes.
        if (stat(p.c_str(), &st) != 0 && errno == ENOENT) {
            return name;
        }
    }
    return "";
}

std::unique_ptr<domain::MatrixService> NewMatrix(container::Repository* r) {
    return std::make_unique<matrixService>(r);
}

std::unique_ptr<domain::EcosystemService> NewEcosystem(container::Repository* r,
                                                       const config::Config* c) {
    return std::make_unique<ecosystemService>(r, c);
}

}  // namespace service
