#pragma once

#include <span>
#include <string_view>

namespace web {

// One file of the embedded front ends; path is relative to ui/ ("stu/index.html").
struct EmbeddedFile {
    std::string_view path;
    const char* data;
    std::size_t size;
};

// Sorted by path.
std::span<const EmbeddedFile> EmbeddedFiles();

}  // namespace web
