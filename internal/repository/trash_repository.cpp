#include "internal/repository/trash_repository.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "internal/config/test_settings.hpp"
#include "internal/util/record.hpp"
#include "internal/util/strings.hpp"

namespace repository {

namespace {

domain::Error SysError(const std::string& what, int err) {
    return domain::Internal(what + ": " + std::strerror(err));
}

// Local time to the second with its zone offset, or Z in UTC.
std::string LocalRfc3339(const std::tm& tm) {
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out = buf;
    long off = tm.tm_gmtoff;
    if (off == 0) {
        return out + "Z";
    }
    char sign = off < 0 ? '-' : '+';
    off = off < 0 ? -off : off;
    char zone[40];
    std::snprintf(zone, sizeof(zone), "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
    return out + zone;
}

// One write of the whole text on an append descriptor: lines of calls that
// race land one after the other, never mixed.
domain::Status AppendLine(const std::string& path, std::string_view line, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) {
        return SysError("open " + path, errno);
    }
    domain::Status st = domain::Ok();
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            st = SysError("write " + path, errno);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && st) {
        st = SysError("close " + path, errno);
    }
    return st;
}

class trashRepository final : public domain::TrashRepository {
public:
    explicit trashRepository(const config::Config* cfg)
        : cfg_(cfg), settled_file_(config::TrashSettledFile()) {}

    domain::Status Store(const base::Ctx&,
                         std::string_view action,
                         std::string_view correlation_id,
                         std::string_view record_json) override {
        // The date is taken per call, so a line written after midnight opens
        // the new day's file.
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char day[16];
        std::strftime(day, sizeof(day), "%Y-%m-%d", &tm);

        const std::string dir = util::PathJoin(cfg_->Storage.Path, "violation");
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            return domain::Internal("mkdir " + dir + ": " + ec.message());
        }
        const std::string path = util::PathJoin(dir, std::string("trash-") + day + ".txt");

        std::string line = "{\"Time\":";
        util::json::WriteValue(line, LocalRfc3339(tm));
        line += ",\"Id\":";
        util::json::WriteValue(line, action);
        line += ",\"Cor\":";
        util::json::WriteValue(line, correlation_id);
        line += '}';
        line.append(record_json);
        line += '\n';

        // The answers in these lines are keys: owner-only from the start.
        return AppendLine(path, line, 0600);
    }

    void Settled(std::string_view action) override {
        if (!settled_file_.empty()) {
            (void)AppendLine(settled_file_, std::string(action) + "\n", 0644);
        }
    }

private:
    const config::Config* cfg_;
    const std::string settled_file_;  // only tests name one
};

}  // namespace

std::unique_ptr<domain::TrashRepository> NewTrash(const config::Config* cfg) {
    return std::make_unique<trashRepository>(cfg);
}

}  // namespace repository
