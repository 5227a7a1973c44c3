// Start-up removal of the private temporary files and folders that earlier
// processes of ours left behind.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/http/web.hpp"
#include "internal/util/tempfile.hpp"

namespace {

namespace fs = std::filesystem;

// A pid whose process has ended (and been reaped).
pid_t DeadPid() {
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(LeftoverTemp, OnlyOursOfEndedProcessesGo) {
    char tmpl[] = "/tmp/orvandel-lefttest-XXXXXX";
    fs::path root = mkdtemp(tmpl);
    setenv("TMPDIR", root.c_str(), 1);
    std::string dead = std::to_string(DeadPid());
    std::string live = std::to_string(getppid());
    struct Case {
        std::string name;
        bool folder;
        bool removed;
    };
    std::vector<Case> cases = {
        {"orvandel-body-" + dead + "-a1B2c3", false, true},
        {"orvandel-part-" + dead + "-a1B2c3", false, true},
        {"zux-" + dead + "-a1B2c3", true, true},
        {"zux-archive-" + dead + "-a1B2c3", true, true},
        {"orvandel-body-" + live + "-a1B2c3", false, false},
        {"zux-" + live + "-a1B2c3", true, false},
        {"zux-a1B2c3", true, false},  // no pid: cannot tell whose
        {"zux-templates", true, false},
        {"other-" + dead + "-a1B2c3", false, false},
        {"orvandel-body-" + dead + "x", false, false},
    };
    for (const auto& c : cases) {
        if (c.folder) {
            fs::create_directories(root / c.name / "inner");
            std::ofstream(root / c.name / "inner" / "rahasia.xlsx") << "x";
        } else {
            std::ofstream(root / c.name) << "x";
        }
    }
    // A folder of this very process survives too.
    auto mine = util::TempDir::Create();
    ASSERT_TRUE(mine.has_value());

    web::RemoveLeftoverTemp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!fs::exists(root / c.name), c.removed);
    }
    EXPECT_TRUE(fs::exists(mine->Path()));
    fs::remove_all(root);
}

}  // namespace
