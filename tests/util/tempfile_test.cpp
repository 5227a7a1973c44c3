/*
 * Checks that temporary folders and files are private to their owner and disappear with the
 * objects that own them. The fixture points TMPDIR at a folder of its own, so a test can look
 * there for leftovers. Each test creates its object in an inner block and keeps the path outside
 * it, to check for removal once the destructor has run.
 */
#include "internal/util/tempfile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Keeps the permission bits and drops the file type that st_mode also holds.
    return st.st_mode & 0777;
}

// Points TMPDIR at a folder of the test's own, so it can see what is left.
class TempFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // Copied at once, because the setenv call below may invalidate the pointer from getenv.
        old_ = old ? old : "";
        had_ = old != nullptr;
        // Worked out while TMPDIR still has its old value. The process id keeps runs in parallel
        // apart.
        root_ = fs::temp_directory_path() / ("tempfile-test-" + std::to_string(::getpid()));
        fs::create_directories(root_);
        ::setenv("TMPDIR", (root_.string() + "/").c_str(), 1);
    }
    void TearDown() override {
        if (had_) {
            ::setenv("TMPDIR", old_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        fs::remove_all(root_);
    }
    bool RootEmpty() const { return fs::is_empty(root_); }

    fs::path root_;
    std::string old_;
    // Tells a variable that was not set from one set to empty, as old_ is "" in both cases;
    // TearDown needs this to restore it exactly.
    bool had_ = false;
};

TEST_F(TempFileTest, DirIsPrivateAndGoesWithAllItHolds) {
    std::string path;
    {
        auto dir = util::TempDir::Create("x-");
        ASSERT_TRUE(dir.has_value()) << dir.error().What();
        path = dir->Path();
        EXPECT_EQ(fs::path(path).parent_path(), root_);
        EXPECT_EQ(Mode(path), 0700u);
        ASSERT_TRUE(dir->MakeFile("a.zip").has_value());
        EXPECT_EQ(Mode(dir->FilePath("a.zip")), 0600u);
        // The name is taken, and an existing file is refused instead of reused.
        EXPECT_FALSE(dir->MakeFile("a.zip").has_value());
        // Nested content shows that removal is recursive; deleting a folder that is not empty
        // would fail otherwise.
        fs::create_directories(dir->FilePath("deep/er"));
        std::ofstream(dir->FilePath("deep/er/f")) << "x";

        // A moved-from folder removes nothing; the new owner does.
        util::TempDir moved = std::move(*dir);
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(RootEmpty());
}

TEST_F(TempFileTest, FileIsPrivateWritableAndRemoved) {
    std::string path;
    {
        // The folder part of the given name is dropped, so "../" cannot lead out of the temporary
        // folder.
        auto f = util::TempFile::Create("../../soal.docx");
        ASSERT_TRUE(f.has_value()) << f.error().What();
        path = f->Path();
        EXPECT_EQ(fs::path(path).filename(), "soal.docx");
        // Two levels up because the file lies in a folder of its own, which must be removed with
        // it.
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), root_);
        EXPECT_EQ(Mode(path), 0600u);
        EXPECT_EQ(Mode(fs::path(path).parent_path().string()), 0700u);
        ASSERT_TRUE(f->Write("isi ").has_value());
        ASSERT_TRUE(f->Write("berkas").has_value());
        // Closed before the file is read back, so the test does not depend on when written bytes
        // reach it.
        ASSERT_TRUE(f->Close().has_value());
        EXPECT_FALSE(f->Write("late").has_value());
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(ss.str(), "isi berkas");
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(RootEmpty());
}

}  // namespace
