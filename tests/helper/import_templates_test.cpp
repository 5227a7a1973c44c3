// The install's storage step: a fresh storage folder gets the two required
// folders and the seven import templates, each with the sheet its import
// reads and nothing below the headings; a later run leaves a school's own
// copy as it is and writes back only what is missing.

#include "internal/helper/import_templates.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/fixtures.hpp"
#include "tests/support/workbook_inspect.hpp"

namespace {

namespace fs = std::filesystem;

class ImportTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("templates-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Templates() const { return (dir_ / "storage" / "zux-templates").string(); }

    fs::path dir_;
};

TEST_F(ImportTemplatesTest, FreshStorageGetsEveryTemplate) {
    std::string log;
    ASSERT_EQ(testsupport::PrepareStorage((dir_ / "storage").string(), &log), 0) << log;
    EXPECT_TRUE(fs::is_directory(dir_ / "storage" / "directory-generic-gen"));

    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(Templates())) {
        files.insert(e.path().filename().string());
    }
    EXPECT_EQ(files, (std::set<std::string>{
                         "format-user-import.xlsx", "format-template-competence.xlsx",
                         "format-peserta-import.xlsx", "format-group-member-import.xlsx",
                         "format-group-member-prn-import.xlsx", "format-template-room.xlsx",
                         "format-sesi-import.xlsx"}));

    for (const auto& t : helper::ImportTemplates()) {
        SCOPED_TRACE(std::string(t.file));
        EXPECT_NE(log.find(std::string(t.file) + " written"), std::string::npos) << log;
        auto book = testsupport::InspectWorkbook(Templates() + "/" + std::string(t.file));
        ASSERT_TRUE(book.has_value());
        ASSERT_EQ(book->sheets.size(), 1u);
        const auto& sheet = book->sheets[0];
        EXPECT_EQ(sheet.name, "Sheet1");
        // Exactly the headings, so the first row a school fills is the
        // import's first data row.
        std::size_t cells = 0;
        for (std::size_t r = 0; r < t.heading.size(); ++r) {
            for (std::size_t c = 0; c < t.heading[r].size(); ++c) {
                const std::string ref =
                    testsupport::ColumnName(static_cast<int>(c)) + std::to_string(r + 1);
                EXPECT_EQ(sheet.At(ref).value, t.heading[r][c]) << ref;
                cells += t.heading[r][c].empty() ? 0 : 1;
            }
        }
        EXPECT_EQ(sheet.cells.size(), cells);
    }
}

// A spreadsheet turns 030109 typed into a plain cell into the number 30109,
// and the participant's card then names a password the server never stored.
// So every column of identifiers is text, as the column's own format: it holds
// for every row down to the sheet's end, and no row or cell below the
// headings overrides it.
TEST_F(ImportTemplatesTest, IdentifierColumnsAreText) {
    ASSERT_EQ(testsupport::PrepareStorage((dir_ / "storage").string()), 0);
    // By column heading: exam numbers, passwords, the codes of majors,
    // religions, rooms and competence items, sub-group names, and the
    // competence's code, which B4 holds above the item rows' type codes.
    const std::set<std::string> ids = {"No Ujian",   "Password",  "Kode Jurusan",
                                       "Kode Agama", "Sub Group", "Ruang (kode:nama)",
                                       "Kode",       "Tipe Soal"};
    std::set<std::string> seen;
    for (const auto& t : helper::ImportTemplates()) {
        SCOPED_TRACE(std::string(t.file));
        auto book = testsupport::InspectWorkbook(Templates() + "/" + std::string(t.file));
        ASSERT_TRUE(book.has_value());
        const auto& sheet = book->sheets.at(0);
        const auto& names = t.heading.back();
        for (std::size_t c = 0; c < names.size(); ++c) {
            SCOPED_TRACE(names[c]);
            const bool id = ids.count(names[c]) > 0;
            auto format = sheet.column_formats.find(static_cast<int>(c));
            if (id) {
                seen.insert(names[c]);
                ASSERT_NE(format, sheet.column_formats.end());
                EXPECT_EQ(format->second, "@");
            } else {
                EXPECT_EQ(format, sheet.column_formats.end()) << format->second;
            }
        }
        EXPECT_EQ(sheet.last_row, static_cast<int>(t.heading.size()));
    }
    EXPECT_EQ(seen, ids);
}

TEST_F(ImportTemplatesTest, LaterRunKeepsTheSchoolsFiles) {
    ASSERT_EQ(testsupport::PrepareStorage((dir_ / "storage").string()), 0);
    const std::string changed = Templates() + "/format-peserta-import.xlsx";
    const std::string own = "kolom sekolah sendiri";
    std::ofstream(changed, std::ios::binary | std::ios::trunc) << own;
    fs::remove(Templates() + "/format-sesi-import.xlsx");
    const auto untouched = fs::last_write_time(Templates() + "/format-user-import.xlsx");

    std::string log;
    ASSERT_EQ(testsupport::PrepareStorage((dir_ / "storage").string(), &log), 0) << log;
    std::ifstream in(changed, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), own);
    EXPECT_EQ(fs::last_write_time(Templates() + "/format-user-import.xlsx"), untouched);
    EXPECT_TRUE(fs::exists(Templates() + "/format-sesi-import.xlsx"));
    EXPECT_NE(log.find("format-sesi-import.xlsx written"), std::string::npos) << log;
    EXPECT_EQ(log.find("format-peserta-import.xlsx"), std::string::npos) << log;
}

}  // namespace
