#pragma once

// Reading backup archives back: the pieces both restores share, so that
// every restore stages its files the same careful way.

#include <sys/types.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "domain/error.hpp"

namespace service::archive {

// Whether entry i records itself as a symbolic link.
bool IsLink(zip_t* za, zip_uint64_t i);

// Creates every missing folder of dir with mode 0755, whatever the umask.
domain::Status MakeFolders(const std::filesystem::path& dir);

// A folder under the storage root that goes, with what it holds, on every
// way out: files of a restore wait there until the rows stand.
struct Staging {
    std::string path;
    Staging() = default;
    // Makes a fresh private folder under root, named ".zux-restore-…".
    domain::Status Open(const std::filesystem::path& root);
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    ~Staging();
};

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

domain::Error ZipOpenError(int code);

// Copies entry i into a new file dest with the given mode, streamed in
// chunks; a partial file is removed.
domain::Status Extract(zip_t* za,
                       zip_uint64_t i,
                       const std::filesystem::path& dest,
                       mode_t mode = 0644);

// The whole of entry i.
domain::Result<std::string> ReadEntry(zip_t* za, zip_uint64_t i);

// The entry that carries an archive's rows.
inline constexpr std::string_view kDataEntry = "backup.zux";

// The entries of an archive opened for a restore, and which of them carries
// the rows.
struct Entries {
    zip_t* za = nullptr;
    zip_uint64_t count = 0;
    std::optional<zip_uint64_t> data;  // of several, the last one counts

    // Reads every name to find the data entry; each is shown to seen in order.
    static Entries Scan(zip_t* za, const std::function<void(const std::string&)>& seen);
    // Every entry but the data entry and the folders, by index and raw name.
    void ForEachFile(const std::function<void(zip_uint64_t, const std::string&)>& each) const;
};

}  // namespace service::archive
