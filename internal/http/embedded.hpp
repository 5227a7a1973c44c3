#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace web {

// One file of the embedded front ends; path is relative to ui/ ("stu/index.html").
struct EmbeddedFile {
    std::string_view path;
    const char* data;
    std::size_t size;
    // Validators fixed at build time: a quoted digest of the bytes, and the
    // source file's modification time in seconds since 1970.
    std::string_view etag;
    std::int64_t modified;
};

// Sorted by path.
std::span<const EmbeddedFile> EmbeddedFiles();

}  // namespace web
