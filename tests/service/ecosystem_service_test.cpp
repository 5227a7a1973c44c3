/*
 * Checks which of two storage folders is reported missing, by building a temporary root for each
 * case and passing its path to MissingStorageFolder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/service/matrix_service.hpp"

namespace {

namespace fs = std::filesystem;

TEST(StorageCheck, OnlyMissingFoldersFail) {
    fs::path root = fs::path(::testing::TempDir()) / "storage-check";
    struct Case {
        const char* name;
        bool gen_dir;
        bool templates_dir;
        bool templates_file;
        std::string missing;
    };
    std::vector<Case> cases = {
        {"both folders", true, true, false, ""},
        {"generic folder missing", false, true, false, "directory-generic-gen"},
        {"templates missing", true, false, false, "zux-templates"},
        {"templates is a file", true, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty root, so a folder made by the case before cannot hide a
        // missing one.
        fs::remove_all(root);
        fs::create_directories(root);
        if (c.gen_dir) {
            fs::create_directories(root / "directory-generic-gen");
        }
        if (c.templates_dir) {
            fs::create_directories(root / "zux-templates");
        }
        // A plain file under the folder's name counts as present: the expected answer is the empty
        // string.
        if (c.templates_file) {
            std::ofstream(root / "zux-templates") << "x";
        }
        EXPECT_EQ(service::MissingStorageFolder(root.string()), c.missing);
    }
    fs::remove_all(root);
}

}  // namespace
