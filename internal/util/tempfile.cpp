/*
 * Creates temporary folders and files that are deleted with the object owning them, and copies a
 * finished file to its final place. A TempFile holds its own TempDir plus an open descriptor, so
 * deleting the folder deletes the file. An empty path marks a folder object that owns nothing and
 * a descriptor of -1 a closed file; moves leave the source in that state, so one object at a time
 * does the clean-up.
 */
#include "internal/util/tempfile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "internal/base/errors.hpp"

namespace util {

namespace {

std::string TempRoot() {
    const char* env = std::getenv("TMPDIR");
    std::string root = env != nullptr && *env != '\0' ? env : "/tmp";
    // Trailing slashes go because the caller adds its own; the size check keeps a root of "/" from
    // becoming empty.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return root;
}

// Reads errno, so it has to be called straight after the failing call, before another one can
// overwrite it.
base::Error Errno(std::string_view what, const std::string& path) {
    return base::ErrFile(what, path, std::strerror(errno));
}

}  // namespace

base::Result<TempDir> TempDir::Create(std::string_view prefix) {
    // The pid in the name tells a later process which leftovers are no one's.
    std::string pattern =
        TempRoot() + "/" + std::string(prefix) + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer ending in
    // a zero byte.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        return Errno("mkdtemp", pattern);
    }
    return TempDir(std::string(buf.data()));
}

// A plain string move does not promise an empty source, and a path left there would make its
// destructor remove the folder now owned here.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        // The old folder must go before its path is overwritten, or nothing would remove it later.
        Remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempDir::~TempDir() { Remove(); }

void TempDir::Remove() {
    if (!path_.empty()) {
        // The error code overload reports a failure without a filesystem exception, which must not
        // leave the destructor. The result is ignored and the path cleared either way, so there is
        // no second attempt.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        path_.clear();
    }
}

std::string TempDir::FilePath(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

base::Status TempDir::MakeFile(std::string_view name) const {
    std::string p = FilePath(name);
    // O_EXCL makes an existing name an error instead of reusing the file. The new file is empty
    // and open to its owner only.
    int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Errno("create", p);
    }
    ::close(fd);
    return base::Ok();
}

base::Result<TempFile> TempFile::Create(std::string_view name) {
    auto dir = TempDir::Create();
    if (!dir) {
        return dir.error();
    }
    // Only the last element of name is used: it must not leave the folder.
    std::string base(name);
    // "a/b.txt" becomes "b.txt"; "a/" leaves an empty name, replaced by "upload" below.
    if (auto slash = base.find_last_of('/'); slash != std::string::npos) {
        base = base.substr(slash + 1);
    }
    if (base.empty() || base == "." || base == "..") {
        base = "upload";
    }
    std::string path = dir->FilePath(base);
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // On this return the local dir is destroyed and takes the new folder with it.
        return Errno("create", path);
    }
    return TempFile(std::move(*dir), std::move(path), fd);
}

TempFile::TempFile(TempFile&& other) noexcept
    : dir_(std::move(other.dir_)),
      path_(std::exchange(other.path_, {})),
      fd_(std::exchange(other.fd_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed here because fd_ is about to be overwritten; the assignment
        // to dir_ then removes the old folder.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        dir_ = std::move(other.dir_);
        path_ = std::exchange(other.path_, {});
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TempFile::~TempFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    // dir_ removes the file with the folder.
}

base::Status TempFile::Write(std::string_view data) {
    if (fd_ < 0) {
        return base::ErrFileClosed(path_);
    }
    while (!data.empty()) {
        // write may take only part of the data: if 4 of 10 bytes go out, the loop goes on with the
        // other 6. After an error, the bytes already written stay in the file.
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Errno("write", path_);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return base::Ok();
}

base::Status TempFile::Close() {
    if (fd_ < 0) {
        return base::Ok();
    }
    // fd_ becomes -1 even if close fails, so neither a second Close nor the destructor closes a
    // number that may by then belong to another file.
    int rc = ::close(std::exchange(fd_, -1));
    if (rc != 0) {
        return Errno("close", path_);
    }
    return base::Ok();
}

base::Status PublishFile(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    const fs::path dest(to);
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) {
        return base::ErrFile("publish", to, ec.message());
    }
    // The copy is built beside its target, "x/a.pdf" as "x/.a.pdf.part", so the rename stays
    // within one folder and readers never see a half-written target.
    const fs::path part = dest.parent_path() / ("." + dest.filename().string() + ".part");
    fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        // Read access for all is set before the rename, so the file already has it when it appears
        // under its final name.
        fs::permissions(part,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read,
                        ec);
    }
    if (!ec) {
        fs::rename(part, dest, ec);
    }
    if (ec) {
        // A separate code keeps the reason for the failure in ec for the message below.
        std::error_code ignored;
        fs::remove(part, ignored);
        return base::ErrFile("publish", to, ec.message());
    }
    return base::Ok();
}

}  // namespace util
