// Writes the import templates that are missing from a folder (the storage
// folder's zux-templates): run by the install on every start, it never
// replaces a file a school has changed.
//
//   write_templates DIR

#include <cstdio>
#include <string>

#include "internal/helper/import_templates.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    auto written = helper::WriteMissingTemplates(argv[1]);
    if (!written) {
        std::fprintf(stderr, "write_templates: %s\n", written.error().What().c_str());
        return 1;
    }
    for (const auto& name : *written) {
        std::printf("write_templates: %s/%s written\n", argv[1], name.c_str());
    }
    return 0;
}
