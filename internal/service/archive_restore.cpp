/*
 * Reads zip archives for a restore and writes their entries to disk. Scan locates the entry with
 * the rows, and ForEachFile then walks the remaining files, handing out indexes that IsLink,
 * Extract and ReadEntry accept. Staging owns a temporary folder and removes it on destruction.
 * Failures are returned as errors carrying the text from libzip or errno.
 */
#include "internal/service/archive_restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace service::archive {

namespace fs = std::filesystem;
using domain::Result;
using domain::Status;

namespace {
constexpr std::size_t kCopyChunk = 64 * 1024;

// Gives the name's bytes as the archive stores them, without conversion; a name libzip cannot
// supply becomes empty.
std::string EntryName(zip_t* za, zip_uint64_t i) {
    const char* raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
    return raw == nullptr ? "" : raw;
}
}  // namespace

Entries Entries::Scan(zip_t* za, const std::function<void(const std::string&)>& seen) {
    Entries out;
    out.za = za;
    // libzip answers -1 for a null archive; raising that to 0 before the cast keeps it from
    // becoming a huge unsigned count.
    out.count = static_cast<zip_uint64_t>(std::max<zip_int64_t>(zip_get_num_entries(za, 0), 0));
    for (zip_uint64_t i = 0; i < out.count; ++i) {
        std::string name = EntryName(za, i);
        seen(name);
        if (name == kDataEntry) {
            out.data = i;
        }
    }
    return out;
}

void Entries::ForEachFile(const std::function<void(zip_uint64_t, const std::string&)>& each) const {
    for (zip_uint64_t i = 0; i < count; ++i) {
        if (i == data) {
            continue;
        }
        std::string name = EntryName(za, i);
        // data holds one index only, so the name is tested again: with data entries at 2 and 5,
        // data is 5 and entry 2 is skipped here.
        if (name == kDataEntry || name.ends_with("/")) {
            continue;
        }
        each(i, name);
    }
}

bool IsLink(zip_t* za, zip_uint64_t i) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) != 0) {
        return false;
    }
    // Unix keeps the file mode in the upper 16 bits: 0xA1FF0000 shifts down to 0xA1FF, whose type
    // bits 0xA000 mean a symbolic link.
    return opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & S_IFMT) == S_IFLNK;
}

Status MakeFolders(const fs::path& dir) {
    fs::path at;
    for (const auto& part : dir) {
        // For a/b/c this visits a, a/b and a/b/c. Only folders made here get their mode set;
        // existing ones keep theirs.
        at /= part;
        if (::mkdir(at.c_str(), 0755) == 0) {
            ::chmod(at.c_str(), 0755);
        } else if (errno != EEXIST) {
            return domain::Internal("mkdir " + at.string() + ": " + std::strerror(errno));
        }
    }
    return domain::Ok();
}

domain::Status Staging::Open(const fs::path& root) {
    std::string tmpl = (root / ".zux-restore-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        return domain::Internal("mkdtemp " + tmpl + ": " + std::strerror(errno));
    }
    // mkdtemp has replaced the X's in tmpl. path is set only after success, so the destructor
    // never goes after a folder that was not made.
    path = tmpl;
    return domain::Ok();
}

Staging::~Staging() {
    if (!path.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
}

domain::Error ZipOpenError(int code) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    // The message belongs to ze, so it is copied before zip_error_fini frees it.
    domain::Error e = domain::Internal(std::string("zip: ") + zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return e;
}

Status Extract(zip_t* za, zip_uint64_t i, const fs::path& dest, mode_t mode) {
    if (auto st = MakeFolders(dest.parent_path()); !st) {
        return st;
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(za, i, 0));
    if (!in) {
        return domain::Internal(std::string("zip: ") + zip_strerror(za));
    }
    // O_EXCL makes an existing dest an error, so a second entry of the same name cannot overwrite
    // the first. This return comes before the unlink below, which leaves the existing file in
    // place.
    int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return domain::Internal("open " + dest.string() + ": " + std::strerror(errno));
    }
    ::fchmod(fd, mode);
    std::vector<char> buf(kCopyChunk);
    std::string failure;
    for (;;) {
        zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
        if (n < 0) {
            failure = std::string("zip: ") + zip_file_strerror(in.get());
            break;
        }
        if (n == 0) {
            break;
        }
        const char* p = buf.data();
        auto left = static_cast<std::size_t>(n);
        // write may take less than it was given: if 40000 of 65536 bytes go through, the next
        // round starts at the remaining 25536.
        while (left > 0) {
            ssize_t w = ::write(fd, p, left);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                failure = "write " + dest.string() + ": " + std::strerror(errno);
                break;
            }
            p += w;
            left -= static_cast<std::size_t>(w);
        }
        if (!failure.empty()) {
            break;
        }
    }
    // close can report a write error that came late; it is recorded only when nothing failed
    // earlier, so the first cause is the one returned.
    if (::close(fd) != 0 && failure.empty()) {
        failure = "close " + dest.string() + ": " + std::strerror(errno);
    }
    if (!failure.empty()) {
        ::unlink(dest.c_str());
        return domain::Internal(failure);
    }
    return domain::Ok();
}

// Collects the chunks in memory, so unlike Extract its memory use grows with the unpacked size.
Result<std::string> ReadEntry(zip_t* za, zip_uint64_t i) {
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(za, i, 0));
    if (!in) {
        return domain::Internal(std::string("zip: ") + zip_strerror(za));
    }
    std::string out;
    std::vector<char> buf(kCopyChunk);
    for (;;) {
        zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
        if (n < 0) {
            return domain::Internal(std::string("zip: ") + zip_file_strerror(in.get()));
        }
        if (n == 0) {
            return out;
        }
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace service::archive
