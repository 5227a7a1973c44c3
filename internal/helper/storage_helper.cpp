/*
 * Stores uploaded pictures and builds backup archives under the configured storage root, and adds
 * or strips the asset URL prefix. Both backups follow one path: Begin writes the data file and
 * opens an ArchiveBuilder, the stored files are collected and added one by one, and Finish writes
 * the archive and moves it beside the data file. The order matters because libzip reads the added
 * files only at Finish, so they must still exist then. A StepCodes table goes through all these
 * steps so that each logged failure carries the code of its step. Paths handed back to callers are
 * relative to the storage root.
 */
#include "internal/helper/storage_helper.hpp"

#include <fmt/format.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include "internal/base/fiber.hpp"
#include "internal/helper/import_archive.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/strings.hpp"
#include "internal/util/tempfile.hpp"

namespace helper {

namespace {

// Limit on width times height; 4000 x 4000 is exactly 16 million and still passes.
constexpr long long kMaxImagePixels = 16LL * 1000 * 1000;

namespace fs = std::filesystem;

// Files with these extensions are never archived: compressed copies that a
// static file server may keep beside the originals.
constexpr std::string_view kSkippedExtensions[] = {".gz"};
// Folders whose files never go into an archive, matched anywhere in the path.
constexpr std::string_view kSkippedPathWords[] = {"zux-backup", "excel-output", "student-answers"};

// The step codes of the two archive writers.
struct StepCodes {
    const char* folders;
    const char* create_data;  // nullptr: the failure is returned without a line
    const char* write;
    const char* flush;
    const char* reopen;
    // Covers the temporary folder and the empty archive, and also moving the finished archive into
    // place.
    const char* create_archive;
    const char* add_data;
    const char* copy_data;
    // Goes with lines about folders or entries left out, which do not fail the backup.
    const char* walk;
    const char* add_file;
    const char* open_file;
    // Logged when zip_close fails, since that is when libzip copies the contents of the files.
    const char* copy_file;
};

constexpr StepCodes kFullBackup{"1732917247", nullptr,      "1732917267", "1732917284",
                                "1732917309", "1732917327", "1732917340", "1732917353",
                                "1732917480", "1732917608", "1732917627", "1732917649"};
constexpr StepCodes kBankBackup{"1732916870", "1732916883", "1732916897", "1732916913",
                                "1732916926", "1732916944", "1732916966", "1732916983",
                                "1732916484", "1732917006", "1732917031", "1732917063"};
constexpr const char* kCodeScanFolder = "1733907263";
constexpr const char* kCodeBankFile = "1732916351";

// The archive writers' lines are not tied to a request: no TraceID, no LocID;
// the step code goes with the message.
void LogError(const char* code, std::string_view msg) { hai::PlainError(msg, code); }
void LogInfo(const char* code, std::string_view msg) { hai::PlainInfo(msg, code); }

// The caller passes errno itself, so it is read right at the failed call, before cleanup or
// logging can change it.
domain::Error SysError(std::string_view op, std::string_view path, int err) {
    return domain::Internal(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

// Logs the error and hands the same one back, so a failing step can log and return in one
// statement.
domain::Error Failed(const char* code, domain::Error e) {
    LogError(code, e.What());
    return e;
}

// A relative path that climbs out of the storage root.
bool Escapes(std::string_view rel) {
    // Only the front of the path is tested, which relies on PathClean to fold inner steps:
    // a/../../b has to arrive as ../b. A name such as ..a is no climb and passes.
    std::string clean = util::PathClean(rel);
    return clean == ".." || clean.starts_with("../");
}

// Gives files for /srv/files, the whole text where there is no slash, and an empty string for a
// bare slash.
std::string LastElement(std::string_view path) {
    std::string clean = util::PathClean(path);
    auto slash = clean.find_last_of('/');
    return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

// A plain substring search over the full path, so a match in a file name or in the storage root
// itself counts too.
bool SkippedPath(std::string_view full) {
    return std::any_of(std::begin(kSkippedPathWords), std::end(kSkippedPathWords),
                       [&](std::string_view w) { return full.find(w) != std::string_view::npos; });
}

// A bank code becomes part of a file name: it must not add folders.
std::string FileNamePart(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        // Through a signed char, the bytes of UTF-8 letters would be negative and count as control
        // characters. A code A/1 becomes A_1.
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) {
            c = '_';
        }
    }
    return out;
}

// Depth first, each folder's entries in byte order of their names. Collects
// the paths (relative to dir) of everything that is not a folder and whose
// extension is not skipped. Unreadable entries are logged and left out.
void Walk(const fs::path& dir,
          const std::string& rel,
          const char* code,
          std::vector<std::string>& out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        LogInfo(code, fmt::format("{}: {}", dir.string(), ec.message()));
        return;
    }
    // The names are gathered and sorted first because a directory iterator gives no fixed order.
    std::vector<std::string> names;
    for (const auto& entry : it) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        fs::path p = dir / name;
        // Links are not followed here, so a link to a folder is not walked into and a ring of
        // links cannot recurse without end.
        auto st = fs::symlink_status(p, ec);
        if (ec) {
            LogInfo(code, fmt::format("{}: {}", p.string(), ec.message()));
            continue;
        }
        // Children of the starting folder get no leading slash; callers put their own prefix
        // before it.
        std::string child = rel.empty() ? name : rel + "/" + name;
        if (fs::is_directory(st)) {
            Walk(p, child, code, out);
            continue;
        }
        auto ext = Extension(name);
        bool skipped = std::any_of(std::begin(kSkippedExtensions), std::end(kSkippedExtensions),
                                   [&](std::string_view e) { return ext == e; });
        if (!skipped) {
            out.push_back(std::move(child));
        }
    }
}

// The files under a folder (a root given as a link to a folder is followed).
std::vector<std::string> Collect(const std::string& folder, const char* code) {
    std::vector<std::string> out;
    std::error_code ec;
    // Unlike the check in Walk, this one follows links. A folder that is missing or is no folder
    // gives an empty list and a log line, so the backup goes on without it.
    auto st = fs::status(folder, ec);
    if (ec || !fs::is_directory(st)) {
        LogInfo(code, fmt::format("{}: {}", folder, ec ? ec.message() : "not a folder"));
        return out;
    }
    Walk(folder, "", code, out);
    return out;
}

using File = std::unique_ptr<FILE, decltype(&std::fclose)>;

// Writes the data file through a 4096-byte buffer.
domain::Status WriteDataFile(const std::string& path, std::string_view data, const StepCodes& c) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) {
        return Failed(c.folders,
                      SysError("mkdir", fs::path(path).parent_path().string(), ec.value()));
    }
    // Needs the parent folder made above; a file already at this path is emptied.
    FILE* raw = std::fopen(path.c_str(), "wb");
    if (raw == nullptr) {
        auto e = SysError("open", path, errno);
        if (c.create_data != nullptr) {
            return Failed(c.create_data, e);
        }
        return e;
    }
    // From here each early return closes the file.
    File f(raw, &std::fclose);
    // The buffer has to be set before any other operation on the stream.
    std::setvbuf(f.get(), nullptr, _IOFBF, 4096);
    // Empty data skips the write, leaves an empty file and is no error.
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f.get()) != data.size()) {
        return Failed(c.write, SysError("write", path, errno));
    }
    // Small writes may still sit in the buffer, so a full disk can show up only here.
    if (std::fflush(f.get()) != 0) {
        return Failed(c.flush, SysError("write", path, errno));
    }
    // A failing close can lose what was flushed last: report it as the flush.
    if (std::fclose(f.release()) != 0) {
        return Failed(c.flush, SysError("close", path, errno));
    }
    return domain::Ok();
}

// Copies the text, because libzip's own string is valid only until zip_error_fini.
std::string ZipErrorText(zip_error_t* e) { return zip_error_strerror(e); }

// Entries carry no time of their own: every one gets the start of the DOS
// clock, 1980-01-01 00:00 (a date of 0 is no valid DOS date for libzip).
constexpr zip_uint16_t kDosEpochDate = (0 << 9) | (1 << 5) | 1;

// A ZIP archive built in a private temporary folder and moved into place only
// when complete, so a failed backup leaves no partial archive behind.
class ArchiveBuilder {
public:
    // A handle still set means Finish did not run, so the archive is dropped unwritten. This body
    // runs before dir_ is destroyed, so libzip lets go first.
    ~ArchiveBuilder() {
        if (za_ != nullptr) {
            zip_discard(za_);
        }
    }

    domain::Status Open(const StepCodes& c) {
        auto dir = util::TempDir::Create("zux-archive-");
        if (!dir) {
            return Failed(c.create_archive, dir.error());
        }
        // Kept as a member so the folder lives as long as the builder; Finish still needs the file
        // inside it.
        dir_.emplace(std::move(*dir));
        path_ = dir_->FilePath("archive.zip");
        // Without a handle libzip reports only this number, so an error object is built from it to
        // get a text.
        int err = 0;
        za_ = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (za_ == nullptr) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, err);
            auto msg = fmt::format("create {}: {}", path_, ZipErrorText(&ze));
            zip_error_fini(&ze);
            return Failed(c.create_archive, domain::Internal(msg));
        }
        return domain::Ok();
    }

    // Adds one Deflate entry read from an open file (taken over) or a path,
    // with no modification time and no file attributes.
    domain::Status AddFile(const std::string& entry,
                           FILE* fp,
                           const std::string& path,
                           const char* add_code) {
        zip_error_t ze;
        zip_error_init(&ze);
        // A length of -1 reads to the end of the file. Once this succeeds, the source owns fp and
        // closes it; on failure fp is still ours and is closed below.
        zip_source_t* src = fp != nullptr ? zip_source_filep_create(fp, 0, -1, &ze)
                                          : zip_source_file_create(path.c_str(), 0, -1, &ze);
        if (src == nullptr) {
            if (fp != nullptr) {
                std::fclose(fp);
            }
            auto msg = fmt::format("open {}: {}", path, ZipErrorText(&ze));
            zip_error_fini(&ze);
            return Failed(add_code, domain::Internal(msg));
        }
        zip_error_fini(&ze);
        // On success the archive owns src; on failure it stays ours and is freed. ZIP_FL_OVERWRITE
        // is not passed, so a name already in the archive makes the add fail.
        zip_int64_t idx = zip_file_add(za_, entry.c_str(), src, ZIP_FL_ENC_GUESS);
        if (idx < 0) {
            zip_source_free(src);
            return Failed(add_code,
                          domain::Internal(fmt::format("add {}: {}", entry, zip_strerror(za_))));
        }
        auto i = static_cast<zip_uint64_t>(idx);
        // Without the explicit time, libzip would take the file's own modification time.
        if (zip_set_file_compression(za_, i, ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_dostime(za_, i, 0, kDosEpochDate, 0) != 0 ||
            zip_file_set_external_attributes(za_, i, 0, ZIP_OPSYS_DOS, 0) != 0) {
            return Failed(add_code,
                          domain::Internal(fmt::format("add {}: {}", entry, zip_strerror(za_))));
        }
        return domain::Ok();
    }

    // Writes the archive (the entries' files are read now) and moves it to
    // final_path.
    domain::Status Finish(const std::string& final_path, const StepCodes& c) {
        // A failed zip_close leaves the handle open, so it must be discarded here. A successful
        // one frees it, and za_ is cleared so that the destructor does not touch it again.
        if (zip_close(za_) != 0) {
            auto msg = fmt::format("write archive: {}", zip_strerror(za_));
            zip_discard(za_);
            za_ = nullptr;
            return Failed(c.copy_file, domain::Internal(msg));
        }
        za_ = nullptr;
        // Within one file system the rename puts the whole archive in place in one step.
        if (std::rename(path_.c_str(), final_path.c_str()) == 0) {
            return domain::Ok();
        }
        // EXDEV means the temporary folder is on another file system, where rename cannot work;
        // only then is the file copied.
        if (errno != EXDEV) {
            return Failed(c.create_archive, SysError("rename", final_path, errno));
        }
        std::error_code ec;
        fs::copy_file(path_, final_path, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::error_code ignored;
            // Removes what a failed copy may have left, so that no partial archive stays under the
            // final name.
            fs::remove(final_path, ignored);
            return Failed(c.create_archive, SysError("copy", final_path, ec.value()));
        }
        return domain::Ok();
    }

private:
    // Empty until Open, because a builder exists before its folder does.
    std::optional<util::TempDir> dir_;
    std::string path_;
    // Set only between a successful Open and Finish; AddFile and Finish need it set.
    zip_t* za_ = nullptr;
};

class storageHelper final : public domain::StorageHelper {
public:
    explicit storageHelper(const config::Config& cfg) : cfg_(cfg) {}

    // The path is appended as it stands, after a single slash.
    std::string GetAssetURL(std::string_view path) const override {
        return fmt::format("{}/{}/{}", cfg_.Server.ServerAssetURL, "wormhole", path);
    }

    // Drops each occurrence of the prefix that GetAssetURL puts before a path and keeps the text
    // around it, so prefix + a/b.png becomes a/b.png. The search goes on behind each match, and
    // the prefix holds at least /wormhole/, so the loop moves forward and ends.
    std::string ReverseAssetPath(std::string_view text) const override {
        std::string prefix = cfg_.Server.ServerAssetURL + "/wormhole/";
        std::string out;
        out.reserve(text.size());
        std::size_t i = 0;
        for (;;) {
            auto at = text.find(prefix, i);
            if (at == std::string_view::npos) {
                out.append(text.substr(i));
                return out;
            }
            out.append(text.substr(i, at - i));
            i = at + prefix.size();
        }
    }

    // Decoding, re-encoding and writing files: on the worker pool from a fiber,
    // as are the archives below.
    domain::Result<std::string> StoreBase64Image(std::string_view target,
                                                 std::string_view data) const override {
        return base::Blocking([&]() -> domain::Result<std::string> {
            // This also guarantees that the comma searched for below exists.
            if (data.find(";base64,") == std::string_view::npos) {
                return domain::ErrImageBase64();
            }
            auto comma = data.find(',');
            auto raw = util::Base64Decode(data.substr(comma + 1));
            if (!raw) {
                return raw.error();
            }
            std::string_view type;
            // In data:image/png;base64, the comma is at 21: the 16 characters from 5 on are
            // image/png;base64, and dropping the last 7 leaves image/png. A comma before position
            // 5 leaves the type empty, which is refused below.
            if (comma >= 5) {
                type = data.substr(5, comma - 5);
                if (type.size() >= 7 && type.ends_with(";base64")) {
                    type.remove_suffix(7);
                }
            }
            std::string_view ext;
            const std::string& bytes = *raw;
            if (type == "image/png") {
                ext = "png";
                // The bytes must match the declared type, since stb_image would decode another
                // format without regard to the label.
                static constexpr unsigned char kSig[] = {0x89, 'P',  'N',  'G',
                                                         '\r', '\n', 0x1A, '\n'};
                if (bytes.size() < sizeof(kSig) ||
                    std::memcmp(bytes.data(), kSig, sizeof(kSig)) != 0) {
                    return domain::ErrNotPng();
                }
            } else if (type == "image/jpeg") {
                ext = "jpeg";
                if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
                    static_cast<unsigned char>(bytes[1]) != 0xD8) {
                    return domain::ErrNotJpeg();
                }
            } else {
                return domain::ErrImageType();
            }
            int w = 0;
            int h = 0;
            int comp = 0;
            // The header's size is checked before decoding: a small file can
            // declare a picture that would take gigabytes to hold.
            if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                      static_cast<int>(bytes.size()), &w, &h, &comp) == 1 &&
                static_cast<long long>(w) * h > kMaxImagePixels) {
                return domain::ErrImageTooLarge();
            }
            // The 0 keeps the picture's own channel count in comp, which the encoder below needs
            // for its row length.
            std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
                stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                      static_cast<int>(bytes.size()), &w, &h, &comp, 0),
                &stbi_image_free);
            if (!pixels) {
                return domain::Internal(
                    fmt::format("{}: {}", ext == "png" ? "png" : "jpeg", stbi_failure_reason()));
            }
            std::string uuid;
            // An exception from the generator becomes an error result instead of leaving the
            // blocking call.
            try {
                uuid = util::NewUUID();
            } catch (const std::exception& e) {
                return domain::Internal(e.what());
            }
            std::string rel = util::PathJoin(target, uuid + "." + std::string(ext));
            // Tested before a folder or file is made, as target could lead out of the storage
            // root.
            if (Escapes(rel)) {
                return domain::ErrOutsideStorage();
            }
            std::string abs = util::PathJoin(cfg_.Storage.Path, rel);
            std::error_code ec;
            fs::create_directories(fs::path(abs).parent_path(), ec);
            if (ec) {
                return SysError("mkdir", fs::path(abs).parent_path().string(), ec.value());
            }
            FILE* raw_file = std::fopen(abs.c_str(), "wb");
            if (raw_file == nullptr) {
                return SysError("open", abs, errno);
            }
            File f(raw_file, &std::fclose);
            // The encoder's callback returns nothing, so a short write is remembered in ok and
            // checked after the encoding.
            struct Sink {
                FILE* f;
                bool ok = true;
            } sink{f.get()};
            auto write = [](void* ctx, void* chunk, int size) {
                auto* s = static_cast<Sink*>(ctx);
                if (size > 0 && std::fwrite(chunk, 1, static_cast<std::size_t>(size), s->f) !=
                                    static_cast<std::size_t>(size)) {
                    s->ok = false;
                }
            };
            if (stbi_write_png_to_func(write, &sink, w, h, comp, pixels.get(), w * comp) == 0) {
                return domain::ErrPngEncode();
            }
            if (!sink.ok) {
                return SysError("write", abs, errno);
            }
            // Closing writes out the last buffered bytes, so its result decides whether the
            // picture was stored.
            if (std::fclose(f.release()) != 0) {
                return SysError("close", abs, errno);
            }
            return rel;
        });
    }

    // Archives the data together with the files under the storage root and answers the archive's
    // relative path, which is the data file's name plus .zip. The data file stays beside it.
    domain::Result<std::string> StoreBackup(std::string_view target,
                                            std::string_view data) const override {
        return base::Blocking([&]() -> domain::Result<std::string> {
            const StepCodes& c = kFullBackup;
            std::string ulid;
            try {
                ulid = util::NewULID();
            } catch (const std::exception& e) {
                return domain::Internal(e.what());
            }
            std::string rel = util::PathJoin(target, "data-master-" + ulid + ".zux");
            ArchiveBuilder archive;
            auto st = Begin(rel, data, c, archive);
            if (!st) {
                return st.error();
            }
            const std::string root = util::PathClean(cfg_.Storage.Path);
            const std::string root_name = RootName(root);
            // The list is taken after Begin has written the data file; that file and earlier
            // backups stay out only where their path holds a skipped word.
            for (const auto& inside : Collect(root, c.walk)) {
                std::string full = root + "/" + inside;
                if (SkippedPath(full)) {
                    continue;
                }
                // With the root /srv/files, the file a/b.png becomes /files/a/b.png.
                std::string entry =
                    root_name.empty() ? "/" + inside : "/" + root_name + "/" + inside;
                st = AddStoredFile(archive, entry, full, c);
                if (!st) {
                    // Returning here drops the unfinished archive through the builder's
                    // destructor; one failed file ends the whole backup.
                    return st.error();
                }
            }
            st = archive.Finish(util::PathJoin(cfg_.Storage.Path, rel) + ".zip", c);
            if (!st) {
                return st.error();
            }
            return rel + ".zip";
        });
    }

    domain::Result<std::string> StoreBanksoalBackup(
        std::string_view target,
        std::string_view code,
        std::string_view data,
        const std::vector<std::string>& folders) const override {
        return base::Blocking([&]() -> domain::Result<std::string> {
            const StepCodes& c = kBankBackup;
            // The set drops repeated folders, whose entries would clash by name in the archive,
            // and fixes the order in which they are added.
            std::set<std::string> distinct(folders.begin(), folders.end());
            for (const auto& folder : distinct) {
                LogInfo(kCodeScanFolder, "Directory scan backup: " + folder);
            }
            std::string ulid;
            try {
                ulid = util::NewULID();
            } catch (const std::exception& e) {
                return domain::Internal(e.what());
            }
            std::string rel =
                util::PathJoin(target, FileNamePart(code) + "-banksoal-" + ulid + ".zux");
            ArchiveBuilder archive;
            auto st = Begin(rel, data, c, archive);
            if (!st) {
                return st.error();
            }
            for (const auto& folder : distinct) {
                // A folder outside the root is logged and passed over, while a target outside it
                // makes Begin fail.
                if (Escapes(folder)) {
                    LogInfo(c.walk, folder + ": outside the storage folder, not scanned");
                    continue;
                }
                std::string dir = util::PathJoin(cfg_.Storage.Path, folder);
                // Entries keep only the last part of the folder: banks/a1 gives names that start
                // with /a1/.
                std::string dir_name = LastElement(dir);
                for (const auto& inside : Collect(dir, c.walk)) {
                    std::string full = dir + "/" + inside;
                    if (SkippedPath(full)) {
                        continue;
                    }
                    LogInfo(kCodeBankFile, full);
                    st = AddStoredFile(archive, "/" + dir_name + "/" + inside, full, c);
                    if (!st) {
                        return st.error();
                    }
                }
            }
            st = archive.Finish(util::PathJoin(cfg_.Storage.Path, rel) + ".zip", c);
            if (!st) {
                return st.error();
            }
            return rel + ".zip";
        });
    }

private:
    // The root's own folder name, the first part of every full-backup entry
    // name, so a restore puts each file back inside the root whatever form the
    // root is written in.
    static std::string RootName(const std::string& clean_root) {
        std::string name = LastElement(clean_root);
        // A root such as a single dot has no name of its own, so it is taken from the absolute
        // path: run in /srv/app, it becomes app.
        if (name == "." || name == ".." || name == "/") {
            std::error_code ec;
            auto abs = fs::absolute(clean_root, ec).lexically_normal();
            name = ec ? "" : LastElement(abs.string());
            if (name == "/" || name == ".") {
                // An empty name tells StoreBackup to put the files straight below the leading
                // slash.
                name.clear();
            }
        }
        return name;
    }

    // Writes the data file, opens the archive and adds "backup.zux".
    domain::Status Begin(const std::string& rel,
                         std::string_view data,
                         const StepCodes& c,
                         ArchiveBuilder& archive) const {
        // Comes first, so a refused path leaves nothing on disk.
        if (Escapes(rel)) {
            return domain::ErrOutsideStorage();
        }
        std::string abs = util::PathJoin(cfg_.Storage.Path, rel);
        auto st = WriteDataFile(abs, data, c);
        if (!st) {
            return st;
        }
        // Reads back the file just written and closed; AddFile takes over this handle.
        FILE* again = std::fopen(abs.c_str(), "rb");
        if (again == nullptr) {
            return Failed(c.reopen, SysError("open", abs, errno));
        }
        st = archive.Open(c);
        if (!st) {
            // AddFile has not been reached, so the handle still has to be closed here.
            std::fclose(again);
            return st;
        }
        return archive.AddFile("backup.zux", again, abs, c.add_data);
    }

    static domain::Status AddStoredFile(ArchiveBuilder& archive,
                                        const std::string& entry,
                                        const std::string& full,
                                        const StepCodes& c) {
        // Opened now so a file that cannot be read fails at its own step; the
        // archive reads it when it is written.
        FILE* probe = std::fopen(full.c_str(), "rb");
        if (probe == nullptr) {
            return Failed(c.open_file, SysError("open", full, errno));
        }
        // Closed at once and added by path, so the number of open files does not grow with the
        // size of the backup.
        std::fclose(probe);
        return archive.AddFile(entry, nullptr, full, c.add_file);
    }

    // The helper's own copy, so the configuration given to NewStorage need not outlive it.
    const config::Config cfg_;
};

}  // namespace

std::unique_ptr<domain::StorageHelper> NewStorage(const config::Config& cfg) {
    return std::make_unique<storageHelper>(cfg);
}

}  // namespace helper
