/*
 * Stores an uploaded media file for a question bank and returns its asset URL. The bank must
 * exist; its media folder is a row of its own, made on the first upload and reused afterwards. The
 * content arrives either as the path of a file to copy or as base64 text for the storage helper,
 * and both ways end in a path relative to the storage root. The row for the file is saved after
 * its content is written, so a failed write records nothing.
 */
#include "internal/service/media_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/storage.hpp"
#include "internal/base/fiber.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/strings.hpp"

namespace service {

namespace {

using domain::Result;
using hai::LogFail;

// ".MP3" of "song.MP3", from the last "." of the name's last path element;
// "" without one.
std::string Extension(std::string_view name) {
    // The path is cut off before the dot is looked for, so a dot in a folder name does not count:
    // "v1.2/song" gives "", and "a.tar.gz" gives ".gz".
    auto slash = name.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    auto dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(last.substr(dot));
}

// Reads errno itself, so the value set by the failed call must still be in place here.
domain::Error SysError(const char* what, const std::string& path) {
    return domain::Internal(std::string(what) + " " + path + ": " + std::strerror(errno));
}

// Copies the file as a stream into a new file (0666 before the mask).
// On the worker pool from a fiber.
domain::Status CopyFile(const base::Ctx& ctx, const std::string& from, const std::string& to) {
    return base::Blocking([&]() -> domain::Status {
        int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out < 0) {
            return LogFail(ctx, "[ID:201000-1-277223]", domain::Status(SysError("open", to)));
        }
        int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            ::close(out);
            return LogFail(ctx, "[ID:201000-1-287223]", domain::Status(SysError("open", from)));
        }
        // Data moves in pieces of 65536 bytes, so the size of the file does not decide how much
        // memory a copy takes.
        char buf[1 << 16];
        domain::Status st;
        while (true) {
            ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                st = domain::Status(SysError("read", from));
                break;
            }
            if (n == 0) {
                break;
            }
            // write may take less than it was given: if 40000 of 65536 bytes go out, done is 40000
            // and the next round asks for the other 25536.
            for (ssize_t done = 0; done < n;) {
                ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) {
                    continue;
                }
                if (w < 0) {
                    st = domain::Status(SysError("write", to));
                    break;
                }
                done += w;
            }
            // The break in the write loop leaves that loop alone; this one ends the reading as
            // well.
            if (!st) {
                break;
            }
        }
        ::close(in);
        // Closing can report a write error that had been held back, so it counts as a failed copy.
        // An earlier error is kept, being nearer to the cause.
        if (::close(out) != 0 && st) {
            st = domain::Status(SysError("close", to));
        }
        if (!st) {
            return LogFail(ctx, "[ID:201000-2-287223]", st);
        }
        return domain::Ok();
    });
}

class mediaService final : public domain::MediaService {
public:
    mediaService(container::Repository* r, container::Helper* h, const config::Config* c)
        : r_(r), h_(h), c_(c) {}

    // Turns a thrown std::exception into an error result, so callers have one way of failure to
    // handle.
    Result<std::string> Store(const base::Ctx& ctx, const dto::CreateMediaReq& req) override {
        try {
            return StoreChecked(ctx, req);
        } catch (const std::exception& e) {  // the random source failed
            return domain::Internal(e.what());
        }
    }

private:
    Result<std::string> StoreChecked(const base::Ctx& ctx, const dto::CreateMediaReq& req) {
        // Files go only into the folder of a bank that exists.
        auto bank = r_->BanksoalRepository->FindById(ctx, req.parent_id);
        if (!bank) {
            return LogFail(ctx, "[ID:201222-6-047023]", bank);
        }
        // A lookup without a match succeeds with an empty Id, which is a different case from a
        // failed query.
        if (bank->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        auto folder = r_->MediaRepository->FindByParentId(ctx, req.parent_id);
        if (!folder) {
            return LogFail(ctx, "[ID:201222-6-047023]", folder);
        }
        if (folder->Id.empty()) {
            domain::Media row;
            row.Id = util::NewUUID();
            row.Name = "directory-media-" + util::NewULID();
            row.IsDirectory = true;
            row.ParentId = req.parent_id;
            row.CreatedAt = std::chrono::system_clock::now();
            if (auto st = r_->MediaRepository->Save(ctx, row); !st) {
                return LogFail(ctx, "[ID:1715924722]", st);
            }
            // The folder is read back after the save, so the code below works with the stored row
            // whether it is old or new.
            folder = r_->MediaRepository->FindByParentId(ctx, req.parent_id);
            if (!folder) {
                return LogFail(ctx, "[ID:1715924926]", folder);
            }
        }
        std::string rel;
        if (req.is_binnary) {
            // The client's file name gives nothing but its extension. "song.mp3" becomes the
            // folder name, a slash, a fresh UUID and ".mp3", so two uploads of one name do not
            // overwrite each other.
            rel = folder->Name + "/" + util::NewUUID() + Extension(req.file_name);
            const std::string root = c_->Storage.Path.empty() ? "." : c_->Storage.Path;
            std::error_code ec;
            base::Blocking([&] {
                // A folder that is already there is no error for create_directories, so later
                // uploads pass through here as well.
                std::filesystem::create_directories(util::PathJoin(root, folder->Name), ec);
            });
            if (ec) {
                return LogFail(ctx, "[ID:201117-1-461223]",
                               domain::Status(domain::Internal(ec.message())));
            }
            if (auto st = CopyFile(ctx, req.media, util::PathJoin(root, rel)); !st) {
                return st.error();
            }
        } else {
            auto stored = h_->StorageHelper->StoreBase64Image(folder->Name, req.media);
            if (!stored) {
                return LogFail(ctx, "[ID:201222-7-047023]", stored);
            }
            rel = std::move(*stored);
        }
        domain::Media file;
        file.Id = util::NewUUID();
        // The name is kept relative to the storage root, the same form GetAssetURL is given below.
        file.Name = rel;
        file.IsDirectory = false;
        file.ParentId = folder->Id;
        file.CreatedAt = std::chrono::system_clock::now();
        if (auto st = r_->MediaRepository->Save(ctx, file); !st) {
            return LogFail(ctx, "[ID:201222-8-047023]", st);
        }
        return h_->StorageHelper->GetAssetURL(rel);
    }

    // The three pointers are borrowed and must outlive the service.
    container::Repository* r_;
    container::Helper* h_;
    const config::Config* c_;
};

}  // namespace

std::unique_ptr<domain::MediaService> NewMedia(container::Repository* r,
                                               container::Helper* h,
                                               const config::Config* c) {
    return std::make_unique<mediaService>(r, h, c);
}

}  // namespace service
