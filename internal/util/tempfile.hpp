#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.hpp"
#include "internal/base/result.hpp"

namespace util {

// A private folder (mode 0700) under TMPDIR, else /tmp, removed with all it
// holds when the object goes. Files made in it by MakeFile are mode 0600.
class TempDir {
public:
    static base::Result<TempDir> Create(std::string_view prefix = "zux-");

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& Path() const { return path_; }
    // The folder's path joined with name (no check that it exists).
    std::string FilePath(std::string_view name) const;
    // Creates name in the folder, mode 0600, failing if it exists.
    base::Status MakeFile(std::string_view name) const;

private:
    explicit TempDir(std::string path) : path_(std::move(path)) {}
    void Remove();

    std::string path_;
};

// One file, mode 0600, open for writing, alone in its own private folder; the
// file and the folder are removed when the object goes.
class TempFile {
public:
    // name is the file's name inside its folder; it keeps an extension that
    // readers may look at.
    static base::Result<TempFile> Create(std::string_view name = "upload");

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::string& Path() const { return path_; }
    // The descriptor while open, else -1.
    int Fd() const { return fd_; }
    // Writes all of data; fails on a short write or when closed.
    base::Status Write(std::string_view data);
    // Closes the descriptor; a failure to close (a lost write) is reported.
    base::Status Close();

private:
    TempFile(TempDir dir, std::string path, int fd)
        : dir_(std::move(dir)), path_(std::move(path)), fd_(fd) {}

    TempDir dir_;
    std::string path_;
    int fd_ = -1;
};

// Puts a finished file from a private folder at to, an ordinary file (0644)
// of a public folder made as needed. It is copied beside to under a hidden
// passing name and renamed there, so a reader of the folder never meets half
// a file; on failure nothing is left at to or beside it.
base::Status PublishFile(const std::string& from, const std::string& to);

}  // namespace util
