/*
 * Wraps a libzip handle with limits on the number of entries and on unpacked bytes. Open refuses
 * an archive whose entry count or declared sizes exceed them; Read returns an entry in memory, and
 * Store streams one into a newly named file. Both pass the bytes they really get through Take, so
 * used_ adds up over the life of the object and the limit holds for the archive as a whole, not
 * per entry. The object owns the handle, can be moved but not copied, and discards it in the
 * destructor.
 */
#include "internal/helper/import_archive.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "internal/base/fiber.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/strings.hpp"

namespace helper {

namespace {

domain::Error TooLarge() { return domain::ErrImportTooLarge(); }

// Reads errno, so it has to be called right after the failing call, before another one can change
// it.
domain::Error Errno(std::string_view what) {
    return domain::Internal(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

std::string_view BaseName(std::string_view name) {
    auto slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Looks at the last path element alone, so a dot in a folder name does not count: "a.b/c" gives
// "". The result is a view into the argument.
std::string_view Extension(std::string_view name) {
    auto base = BaseName(name);
    auto dot = base.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : base.substr(dot);
}

// Opening the archive and reading an entry read and decompress the file: on
// the worker pool from a fiber.
domain::Result<ImportArchive> ImportArchive::Open(const std::string& path) {
    return base::Blocking([&]() -> domain::Result<ImportArchive> {
        int code = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
        if (z == nullptr) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, code);
            std::string msg = zip_error_strerror(&ze);
            zip_error_fini(&ze);
            return domain::Internal("zip: " + msg);
        }
        // Takes over the handle at once, so the early returns below close it too.
        ImportArchive a(z);
        zip_int64_t n = zip_get_num_entries(z, 0);
        if (n < 0 || static_cast<std::uint64_t>(n) > kMaxImportEntries) {
            return TooLarge();
        }
        // The declared sizes are checked up front so an archive that is plainly
        // too big writes nothing; the bytes really read are counted as well.
        std::uint64_t declared = 0;
        // An entry that declares no size is left out of the sum; its bytes are counted when it is
        // read.
        for (zip_int64_t i = 0; i < n; ++i) {
            zip_stat_t st;
            if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
                (st.valid & ZIP_STAT_SIZE) != 0) {
                declared += st.size;
                if (declared > kMaxImportBytes) {
                    return TooLarge();
                }
            }
        }
        return a;
    });
}

// The source is left with a null handle, so just one of the two objects discards it.
ImportArchive::ImportArchive(ImportArchive&& o) noexcept : z_(o.z_), used_(o.used_) {
    o.z_ = nullptr;
}

// Drops the handle held so far before taking the other. Without the test for self-assignment it
// would discard the handle it is about to keep.
ImportArchive& ImportArchive::operator=(ImportArchive&& o) noexcept {
    if (this != &o) {
        if (z_ != nullptr) {
            zip_discard(z_);
        }
        z_ = o.z_;
        used_ = o.used_;
        o.z_ = nullptr;
    }
    return *this;
}

// zip_discard closes the archive without writing anything back.
ImportArchive::~ImportArchive() {
    if (z_ != nullptr) {
        zip_discard(z_);
    }
}

std::uint64_t ImportArchive::Count() const {
    zip_int64_t n = zip_get_num_entries(z_, 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// An entry without a readable name gives "", which has no extension, so GetSoul passes over it.
std::string ImportArchive::Name(std::uint64_t i) const {
    const char* n = zip_get_name(z_, i, 0);
    return n == nullptr ? std::string() : std::string(n);
}

// The sum may reach the limit of 500 * 1048576 = 524288000 bytes exactly; one more fails. A
// refused amount stays counted, so later calls fail as well.
domain::Status ImportArchive::Take(std::uint64_t n) {
    used_ += n;
    if (used_ > kMaxImportBytes) {
        return TooLarge();
    }
    return domain::Ok();
}

domain::Result<std::string> ImportArchive::Read(std::uint64_t i) {
    return base::Blocking([&]() -> domain::Result<std::string> {
        zip_file_t* f = zip_fopen_index(z_, i, 0);
        if (f == nullptr) {
            return domain::Internal(std::string("zip: ") + zip_strerror(z_));
        }
        std::string out;
        char buf[1 << 16];
        for (;;) {
            zip_int64_t got = zip_fread(f, buf, sizeof buf);
            if (got < 0) {
                // The message is copied first, because zip_fclose frees the file that holds it.
                std::string msg = zip_file_strerror(f);
                zip_fclose(f);
                return domain::Internal("zip: " + msg);
            }
            if (got == 0) {
                break;
            }
            // Counted before it is appended, so out does not grow past the limit.
            if (auto st = Take(static_cast<std::uint64_t>(got)); !st) {
                zip_fclose(f);
                return st.error();
            }
            out.append(buf, static_cast<std::size_t>(got));
        }
        zip_fclose(f);
        return out;
    });
}

// Works in the order of CopyStep: folder, file, entry, copy. On false, err holds the step and its
// error, and rel, which is set before anything can fail, must not be used.
bool ImportArchive::Store(std::uint64_t i,
                          const std::string& base_dir,
                          const std::string& dir_target,
                          std::string_view ext,
                          std::string& rel,
                          CopyError& err) {
    // The extension is the one part of the name that the caller supplies.
    rel = util::PathJoin(dir_target, util::NewULID() + std::string(ext));
    std::filesystem::path full = std::filesystem::path(base_dir.empty() ? "." : base_dir) / rel;
    std::error_code ec;
    std::filesystem::create_directories(full.parent_path(), ec);
    if (ec) {
        err = {CopyStep::kFolder, domain::Internal(ec.message())};
        return false;
    }
    // The archive's own permission bits are not trusted: every stored image
    // is an ordinary readable file.
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        err = {CopyStep::kCreate, Errno("open " + full.string())};
        return false;
    }
    zip_file_t* f = zip_fopen_index(z_, i, 0);
    if (f == nullptr) {
        ::close(fd);
        err = {CopyStep::kOpen, domain::Internal(std::string("zip: ") + zip_strerror(z_))};
        return false;
    }
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
        zip_int64_t got = zip_fread(f, buf, sizeof buf);
        if (got < 0) {
            err = {CopyStep::kCopy, domain::Internal(std::string("zip: ") + zip_file_strerror(f))};
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        if (auto st = Take(static_cast<std::uint64_t>(got)); !st) {
            err = {CopyStep::kCopy, st.error()};
            ok = false;
            break;
        }
        const char* p = buf;
        auto left = static_cast<std::size_t>(got);
        // write may take fewer bytes than offered, so the rest is offered again; a call
        // interrupted by a signal is repeated.
        while (left > 0) {
            ssize_t w = ::write(fd, p, left);
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                err = {CopyStep::kCopy, Errno("write " + full.string())};
                ok = false;
                break;
            }
            p += w;
            left -= static_cast<std::size_t>(w);
        }
        // The break above leaves just the write loop; this one ends the copy.
        if (!ok) {
            break;
        }
    }
    zip_fclose(f);
    // close can report a write error that came late, so it decides too. It runs in either case,
    // but an earlier error is kept.
    if (::close(fd) != 0 && ok) {
        err = {CopyStep::kCopy, Errno("close " + full.string())};
        ok = false;
    }
    if (!ok) {
        // A partly written image is no image: it goes.
        std::filesystem::remove(full, ec);
    }
    return ok;
}

}  // namespace helper
