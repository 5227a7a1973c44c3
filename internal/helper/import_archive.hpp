#pragma once

// Reading uploaded archives for the document import: bounded in entries and
// unpacked size, entries copied into the storage folder under generated
// names, never under a name taken from the archive.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "domain/error.hpp"

struct zip;

namespace helper {

inline constexpr std::uint64_t kMaxImportEntries = 5000;
inline constexpr std::uint64_t kMaxImportBytes = 500ull << 20;

// The text from the last "." of the last path element, dot included; "" when
// there is none. Letter case is kept.
std::string_view Extension(std::string_view name);
// The last path element.
std::string_view BaseName(std::string_view name);

// Where a copy failed, so a reader can log its own location code.
enum class CopyStep { kFolder, kCreate, kOpen, kCopy };

struct CopyError {
    CopyStep step;
    domain::Error error;
};

// An archive opened for reading. Open fails for a file that is no archive or
// that holds more entries, or declares more unpacked bytes, than allowed.
class ImportArchive {
public:
    static domain::Result<ImportArchive> Open(const std::string& path);
    ImportArchive(ImportArchive&&) noexcept;
    ImportArchive& operator=(ImportArchive&&) noexcept;
    ~ImportArchive();

    std::uint64_t Count() const;
    std::string Name(std::uint64_t i) const;
    // The whole entry, counted against the unpacked-size bound.
    domain::Result<std::string> Read(std::uint64_t i);
    // Copies the entry to base_dir/dir_target/<new ULID><ext>, mode 0644,
    // and returns dir_target/<name>. The bytes count against the bound.
    bool Store(std::uint64_t i,
               const std::string& base_dir,
               const std::string& dir_target,
               std::string_view ext,
               std::string& rel,
               CopyError& err);

private:
    explicit ImportArchive(zip* z) : z_(z) {}
    domain::Status Take(std::uint64_t n);

    zip* z_ = nullptr;
    std::uint64_t used_ = 0;
};

}  // namespace helper
