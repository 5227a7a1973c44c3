/*
 * Checks the ledger's score text and that both workbook layouts fail without leaving files when
 * their output folder cannot be created.
 */
#include "internal/collection/ledger.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/util/tempfile.hpp"

namespace {

namespace fs = std::filesystem;

TEST(LedgerPointText, RoundsHalfToEvenAndPadsToTwo) {
    struct Case {
        double got_auto, got_manual, max;
        const char* want;
    };
    // The two scores are added before rounding: 85 + 0.5 = 85.5 goes to the even 86, while 84.5
    // goes to 84. The maximum is rounded too, 9.5 to 10.
    const Case cases[] = {
        {5, 2, 100, " 7/100"},  {85, 0.5, 90, "86/90"}, {84.5, 0, 100, "84/100"},
        {2.5, 0, 10, " 2/10"},  {0, 0, 0, " 0/ 0"},     {100, 0, 100, "100/100"},
        {-3, 0, 100, "-3/100"}, {9.6, 0, 9.5, "10/10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(collection::ledger::PointText(c.got_auto, c.got_manual, c.max), c.want);
    }
}

// A storage folder where the workbook folder cannot be made: the layout
// fails and leaves no file behind.
TEST(LedgerExcel, FailedSaveLeavesNothing) {
    auto root = util::TempDir::Create("ledger-test-");
    ASSERT_TRUE(root.has_value());
    // A plain file takes the folder's name, so creating the directory must fail.
    std::ofstream(root->FilePath("excel-output")) << "not a folder";
    dto::LedgerPesertaData row;
    row.peserta = {"p-1", "Ani", "U-001", "", 0};
    row.results.push_back(
        {"h-1", "j-1", "b-1", "MTK-1", "Matematika", "MTK", "UH-1", 100, 7, 5, 2});
    collection::ledger::Excel book(
        root->Path(), {row}, {{"j-1", "b-1", "Matematika", "MTK", "UH-1", "MTK-1", 1}}, {}, {}, {});
    for (auto path : {book.Generate(), book.GenerateZurozivir()}) {
        EXPECT_FALSE(path.has_value());
    }
    std::size_t entries = 0;
    // Walks subfolders too, so a partial workbook or an empty folder left at any depth would raise
    // the count above one.
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(root->Path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "only the planted file";
}

}  // namespace
