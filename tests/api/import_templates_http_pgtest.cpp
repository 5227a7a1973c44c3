// Each import template the install writes, filled in one row the way a
// school fills it in a spreadsheet program (here openpyxl, which keeps the
// sheet's name) and sent through its import route: the row arrives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"
#include "tests/support/xlsx_parts.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::AgamaRow;
using testsupport::EventRow;
using testsupport::GroupRow;
using testsupport::JadwalRow;
using testsupport::JurusanRow;
using testsupport::PesertaRow;

// The rows seeded here are the ones the filled sheets refer to by readable values: major IPA,
// religion ISL, exam number 1001 and group X IPA 1. The imports must turn these into the ids ju-1,
// ag-1, p-1 and g-sub, which is what the expected strings contain.
class ImportTemplatesHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser});
        Q("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        Insert(db_, AgamaRow{.id = "ag-1", .kode = "ISL", .nama = "Islam"});
        Insert(db_, JurusanRow{.id = "ju-1", .kode = "IPA", .nama = "Ilmu Alam"});
        Insert(db_, PesertaRow{.id = "p-1",
                               .no_ujian = "1001",
                               .nama = "Ani",
                               .agama_id = "ag-1",
                               .jurusan_id = "ju-1"});
        // The two groups let both member imports be told apart: one is given g-root as a form
        // field, the other finds g-sub through the name in its sheet.
        Insert(db_, {GroupRow{.id = "g-root", .name = "Kelas X"},
                     GroupRow{.id = "g-sub", .name = "X IPA 1", .parent_id = "g-root"}});
        Insert(db_, EventRow{.id = "ev-1", .name = "PAS"});
        Insert(db_, JadwalRow{.id = "j-1", .status_ujian = 0, .created_by = "u-evil"});
        StartServer();
        token_ = Login(testsupport::kEvilUser.email);
        ASSERT_FALSE(token_.empty());
    }

    // The template as the install wrote it, with the cells filled and saved
    // again; its bytes.
    std::string Filled(const std::string& file,
                       const std::vector<std::pair<std::string, std::string>>& cells) {
        // Works on a copy so that the installed template stays as it was. Overwriting is allowed,
        // so another call for the same file starts from the empty template again.
        const std::string copy = srv_->Dir() + "/" + file;
        fs::copy_file(srv_->StoragePath() + "/zux-templates/" + file, copy,
                      fs::copy_options::overwrite_existing);
        // Builds a Python script line by line. The values are pasted in as they are and must
        // therefore be Python expressions: '2001' with its quotes makes a text cell, while a bare
        // 2 makes a number cell.
        std::string script = "ws = wb['Sheet1']\n";
        for (const auto& [ref, python_value] : cells) {
            script += "ws['" + ref + "'] = " + python_value + "\n";
        }
        script += "wb.save(sys.argv[1])\n";
        std::string out = testsupport::OpenpyxlDump(copy, script);
        // A non-fatal check, because ASSERT macros cannot be used in a function that returns a
        // value. After a failure the bytes are still returned and the upload goes on.
        EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
        // A workbook is a zip archive, so it is read in binary mode; the empty braces stand for
        // the end of the stream.
        std::ifstream in(copy, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(ImportTemplatesHttpTest, EachTemplateFilledInOneRowImports) {
    REQUIRE_PG(db_);
    std::string log;
    // Filled copies from the zux-templates folder of this storage, so the preparation has to
    // succeed before the first case runs.
    ASSERT_EQ(testsupport::PrepareStorage(srv_->StoragePath(), &log), 0) << log;

    struct Case {
        std::string file;
        std::vector<std::pair<std::string, std::string>> cells;  // Python values
        std::string route;
        // Form fields sent next to the file, such as the id of the group, event or schedule the
        // rows belong to.
        std::vector<std::pair<std::string, std::string>> fields;
        // Joins the columns into one string, so a single comparison covers the whole imported row.
        std::string query;  // what the row became
        std::string want;
    };
    // Order matters for the two member templates. The first reads all of group_members and expects
    // one row, so it must run before the second adds g-sub/p-1; the second filters by group. In
    // the competence case PGX is stored as type 4, and the closing 8 equals the sheet row of the
    // item. The room cell is split at the colon into code and name.
    std::vector<Case> cases = {
        {"format-user-import.xlsx",
         {{"A2", "'Guru Baru'"}, {"B2", "'baru@sekolah.id'"}, {"C2", "'sandi123'"}},
         "/api/v1/users-master",
         {},
         "SELECT name || '/' || role FROM users WHERE email = 'baru@sekolah.id'",
         "Guru Baru/EVAL"},
        {"format-template-competence.xlsx",
         {{"B3", "2"},
          {"B4", "'KMP-1'"},
          {"B5", "'Literasi'"},
          {"A8", "'IT-1'"},
          {"B8", "'PGX'"},
          {"C8", "5"},
          {"D8", "2"},
          {"E8", "'Membaca'"},
          {"F8", "'Teks pendek'"},
          {"G8", "2"},
          {"H8", "-1"}},
         "/api/v1/competences/upload-master",
         {},
         "SELECT c.code || '/' || c.name || '/' || c.total_part || '|' || i.code || '/' || "
         "i.tipe_soal || '/' || i.total_soal || '/' || i.point || '/' || i.name || '/' || "
         "i.description || '/' || i.part || '/' || i.wrong_point || '/' || i.index "
         "FROM competences c JOIN competence_items i ON i.competence_id = c.id",
         "KMP-1/Literasi/2|IT-1/4/5/2/Membaca/Teks pendek/2/-1/8"},
        {"format-peserta-import.xlsx",
         {{"A2", "2"},
          {"B2", "'2001'"},
          {"C2", "'Budi'"},
          {"D2", "'rahasia'"},
          {"E2", "'IPA'"},
          {"F2", "'ISL'"}},
         "/api/v1/pesertas-master",
         {},
         "SELECT sesi || '/' || nama || '/' || password || '/' || jurusan_id || '/' || agama_id "
         "FROM pesertas WHERE no_ujian = '2001'",
         "2/Budi/rahasia/ju-1/ag-1"},
        {"format-group-member-import.xlsx",
         {{"A2", "1"}, {"B2", "'1001'"}},
         "/api/v1/group-members/upload-master",
         {{"id", "g-root"}},
         "SELECT string_agg(group_id || '/' || student_id, ',') FROM group_members",
         "g-root/p-1"},
        {"format-group-member-prn-import.xlsx",
         {{"A2", "1"}, {"B2", "'1001'"}, {"C2", "'X IPA 1'"}},
         "/api/v1/group-members/upload-master",
         {},
         "SELECT string_agg(group_id || '/' || student_id, ',') FROM group_members "
         "WHERE group_id = 'g-sub'",
         "g-sub/p-1"},
        {"format-template-room.xlsx",
         {{"A2", "1"}, {"B2", "'R-01:Lab Komputer'"}, {"C2", "'1001'"}},
         "/api/v1/rooms/upload-master",
         {{"id", "ev-1"}},
         "SELECT r.code || '/' || r.name || '/' || m.event_id || '/' || m.student_id "
         "FROM room_members m JOIN rooms r ON r.id = m.room_id",
         "R-01/Lab Komputer/ev-1/p-1"},
        {"format-sesi-import.xlsx",
         {{"A2", "3"}, {"B2", "'1001'"}},
         "/api/v1/sesi-schedules/upload-master",
         {{"id", "j-1"}},
         "SELECT jadwal_id || '/' || sesi || '/' || student_id FROM sesi_schedules",
         "j-1/3/p-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = testsupport::HttpUpload(srv_->Url(c.route), {"Authorization: Bearer " + token_},
                                         "master", c.file, Filled(c.file, c.cells), c.fields);
        // Not fatal, so one failing template does not hide the results of the ones after it.
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(Q(c.query), c.want);
    }
}

}  // namespace
