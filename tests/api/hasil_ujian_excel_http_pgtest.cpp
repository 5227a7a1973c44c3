// Result workbooks and regeneration over real HTTP against the real binary:
// workbooks are read back from the storage folder by our own part reader and
// by openpyxl, regeneration is checked in the tables it rewrites.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"
#include "tests/support/workbook_inspect.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::BanksoalRow;
using testsupport::CellView;
using testsupport::ColumnName;
using testsupport::CompetenceItemRow;
using testsupport::CompetenceRow;
using testsupport::GroupMemberRow;
using testsupport::GroupRow;
using testsupport::HasilUjianRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JadwalRow;
using testsupport::JawabanPesertaRow;
using testsupport::JawabanSoalRow;
using testsupport::JsonOf;
using testsupport::JurusanRow;
using testsupport::PesertaRow;
using testsupport::SiswaUjianRow;
using testsupport::SoalRow;
using testsupport::StoredWidth;

// Fills are given as six hex digits, the form CellView::fill is compared in; openpyxl reports the
// same colour with an alpha byte in front, so this one appears there as FFC7FFCC. Green goes with
// answers stored as correct, pink with answers stored as wrong, cream with headings and key cells.
constexpr const char* kGreen = "C7FFCC";
constexpr const char* kPink = "FFC7DE";
constexpr const char* kCream = "FFFDD0";

// Fixture for the result export and regeneration. The builder methods Bank, Soal, Option, Attempt,
// Result and Answer touch no table; they collect rows in vectors, which SetUp writes once at its
// end. A builder called from a test body would therefore have no effect on the database.
class HasilUjianExcelTest : public testsupport::HttpTest {
protected:
    // Writes the base rows, queues the rest through the builders, flushes the queues, then starts
    // the server and logs in. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser});
        // Copies every code found in menus, so the role's access follows whatever that table holds
        // when SetUp runs.
        db_.Exec("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        Insert(db_, JurusanRow{.id = "jr-1", .kode = "IPA", .nama = "Ilmu Alam"});
        // Exam numbers sort as text: "10" before "5" before "9".
        Insert(
            db_,
            {PesertaRow{.id = "p-1", .no_ujian = "10", .nama = "Siswa Satu", .jurusan_id = "jr-1"},
             PesertaRow{.id = "p-2", .no_ujian = "9", .nama = "Siswa Dua", .jurusan_id = "jr-1"},
             PesertaRow{.id = "p-3", .no_ujian = "5", .nama = "Siswa Tiga", .jurusan_id = "jr-1"}});
        // p-3 is left out of both groups on purpose of the data: the filter group_ids=g-1,g-2
        // covers p-1 and p-2 but not p-3.
        Insert(db_, {GroupRow{.id = "g-1", .name = "X-1"}, GroupRow{.id = "g-2", .name = "X-2"}});
        Insert(db_, {GroupMemberRow{.id = "m1", .group_id = "g-1", .student_id = "p-1"},
                     GroupMemberRow{.id = "m2", .group_id = "g-2", .student_id = "p-2"}});
        // The alias is visible twice in an export: unchanged in cell C5, and as the slug
        // "uh-matematika" that Export expects at the start of the file name.
        Insert(db_, JadwalRow{.id = "j-1",
                              .alias = "UH Matematika",
                              .created_by = "u-evil",
                              .view_result = true});

        // MTK-1 shares its points by type: 21 single-choice questions worth 4
        // each, one complex choice, one essay, one listening question.
        Bank("b-1", "MTK-1", std::nullopt,
             R"({"pilihan_ganda":84,"pilihan_ganda_komplek":8,"esay":4,"listening":4})", 21, 1, 1,
             1);
        // Question ids run from q01 to q21 and substr(1) drops the "q", so q01 gets the options
        // o01a (correct, label A) and o01b (wrong, label B). Creation seconds are 10 and 11 for
        // q01 and 210 and 211 for q21, which keeps A before B in each question.
        for (int n = 1; n <= 21; ++n) {
            const std::string q = QId(n);
            Soal(q, "b-1", 1, std::nullopt, n);
            Option("o" + q.substr(1) + "a", q, true, "A", n * 10);
            Option("o" + q.substr(1) + "b", q, false, "B", n * 10 + 1);
        }
        // The three remaining questions are created in the type order 4, 2, 3, while the sheet
        // must show them as 2, 3, 4. That difference is what lets the layout tests see that
        // columns are sorted by type before creation.
        Soal("q22", "b-1", 4, std::nullopt, 22);
        Option("o22a", "q22", true, "A", 300);
        Option("o22b", "q22", false, "B", 301);
        Option("o22c", "q22", true, "C", 302);
        Soal("q23", "b-1", 2, std::nullopt, 23);
        Soal("q24", "b-1", 3, std::nullopt, 24);
        // The only option of q24 is a wrong one, so the question has no key; the key row shows "-"
        // for it.
        Option("o24a", "q24", false, "A", 400);

        // IPA-1 scores by competence items, created out of their list order.
        Insert(db_, CompetenceRow{
                        .id = "c-1", .code = "KD", .name = "Kompetensi", .created_by = "u-evil"});
        // Each item's maximum is its question count times its points: K1 gives 5 * 2 = 10, K2
        // gives 1 * 1 = 1, K3 gives 2 * 1 = 2. Together that is 13, the maximum stored in result
        // h-4.
        Insert(db_, {Item("i-3", 2, "K3", 1, "Menulis", 3, "2026-01-01 00:00:01"),
                     Item("i-1", 5, "K1", 2, "Membaca", 1, "2026-01-01 00:00:02"),
                     Item("i-2", 1, "K2", 1, "Berhitung", 2, "2026-01-01 00:00:03")});
        Bank("b-2", "IPA-1", "c-1", "{}", 3, 0, 0, 0);
        // Two questions belong to i-1, one to i-3 and none to i-2, so the competence sheet has a
        // summed column, a single one and one that must show 0.
        Soal("s-b1", "b-2", 1, "i-1", 1);
        Soal("s-b2", "b-2", 1, "i-1", 2);
        Soal("s-b3", "b-2", 1, "i-3", 3);
        // s + 2 skips the "s-" prefix, so "s-b1" yields the options o-b1a and o-b1b, the ids the
        // answers of p-3 refer to.
        for (const char* s : {"s-b1", "s-b2", "s-b3"}) {
            Option(std::string("o-") + (s + 2) + "a", s, true, "A", 500);
            Option(std::string("o-") + (s + 2) + "b", s, false, "B", 501);
        }

        // Attempts and their results; the one of p-x (a participant since
        // deleted) has no attempt left either.
        Attempt("su-1", "p-1", "b-1");
        // su-3 is skipped here although result h-3 names it: that result must still appear in an
        // export but cannot be regenerated.
        Attempt("su-2", "p-2", "b-1");
        Attempt("su-4", "p-3", "b-2");
        Result("h-1", "su-1", "p-1", "b-1", 100, 64, 64, 0);
        // A maximum of 0 with a score that is not a number stands for a division by zero. The
        // export has to turn it into a plain 0, as cells D12 and E12 check.
        Result("h-2", "su-2", "p-2", "b-1", 0, std::nan(""), 0, 0);
        Result("h-3", "su-3", "p-x", "b-1", 100, 12, 12, 0);
        // The score of 50 does not follow from the points, since 6 of 13 would be about 46. A
        // sheet showing 50 has therefore taken the stored score and not worked it out again.
        Result("h-4", "su-4", "p-3", "b-2", 13, 50, 5, 1);

        // Stored answers as the last scoring and correction left them.
        Answer("p-1", "q01", "o01a", true, 4);
        // Points and the correct mark are set independently in these rows: q03 has 2 points but is
        // wrong, q21 is right with 0 points. This separates the number in a cell from its fill,
        // which follows the mark alone.
        Answer("p-1", "q02", "o02b", false, 0);
        Answer("p-1", "q03", "o03b", false, 2);
        Answer("p-1", "q21", "o21a", true, 0);
        // o22x is not among the options of q22. The label layout must skip it and still print the
        // other two as "A,C".
        Answer("p-1", "q22", R"(["o22a","o22x","o22c"])", true, 8);
        Answer("p-1", "q23", R"({"text":"jawab","images":[]})", true, 3);
        Answer("p-1", "q24", "o24a", false, 0);
        // o99z matches no option at all, so there is no label to show, yet the answer exists and
        // must keep its pink fill, unlike a question without an answer.
        Answer("p-2", "q01", "o99z", false, 0);
        Answer("p-2", "q23", R"({"text":"","images":[]})", true, 4);
        Answer("p-3", "s-b1", "o-b1a", true, 2, "b-2");
        Answer("p-3", "s-b2", "o-b2a", true, 2, "b-2");
        Answer("p-3", "s-b3", "o-b3a", true, 1, "b-2");
        // jawab_id is the id that Answer builds from participant and question, here "a-" + "p-1" +
        // "-" + "q23". If that scheme changes, this literal has to change with it, as regeneration
        // is checked to remove this row.
        db_.Exec(
            "INSERT INTO check_answers (id, banksoal_id, peserta_id, jawab_id, jadwal_id, "
            "corrected_by, point) VALUES ('ca-1', 'b-1', 'p-1', 'a-p-1-q23', 'j-1', 'u-evil', 3)");
        // Each table in one statement, as there are many rows.
        Insert(db_, banks_);
        Insert(db_, soals_);
        Insert(db_, options_);
        Insert(db_, attempts_);
        Insert(db_, results_);
        Insert(db_, answers_);

        // The server starts once all rows are stored, and the login comes last because it needs
        // both the running server and the staff row added at the top.
        StartServer();
        staff_ = Login("evil@sekolah.id");
        ASSERT_FALSE(staff_.empty());
    }

    // Pads to two digits, so 3 becomes "q03" and 21 becomes "q21". Option ids and the literal ids
    // in the answers depend on this width.
    static std::string QId(int n) { return (n < 10 ? "q0" : "q") + std::to_string(n); }
    // n seconds into the first day of 2026.
    static std::string Second(int n) {
        // Splits n into hours, minutes and seconds: 302 gives 00:05:02 and 28800 gives 08:00:00.
        // Hours do not wrap, so n must stay below 86400 to remain a valid time.
        return fmt::format("2026-01-01 {:02}:{:02}:{:02}", n / 3600, n / 60 % 60, n % 60);
    }

    // The order of the arguments matters, as total, point and index are all plain ints: total is
    // the number of questions, point the worth of one of them, index the place in the competence
    // list.
    static CompetenceItemRow Item(const std::string& id,
                                  int total,
                                  const std::string& code,
                                  int point,
                                  const std::string& name,
                                  int index,
                                  const std::string& created_at) {
        return {.id = id,
                .competence_id = "c-1",
                .total_soal = total,
                .code = code,
                .point = point,
                .name = name,
                .index = index,
                .created_at = created_at};
    }

    // Queues a question bank. A bank scores either by type, with persen holding the points shared
    // by all questions of a type (84 over 21 questions is 4 each), or by competence items, with
    // competence set and persen left as "{}". The four maxima are question counts per type.
    void Bank(const std::string& id,
              const std::string& code,
              const testsupport::Text& competence,
              const std::string& persen,
              int max1,
              int max2,
              int max3,
              int max4) {
        banks_.push_back({.id = id,
                          .kode_banksoal = code,
                          .competence_id = competence,
                          .author = "u-evil",
                          .persen = persen,
                          .code01_max = max1,
                          .code02_max = max2,
                          .code03_max = max3,
                          .code04_max = max4});
    }

    // n serves both as the sequence and as the creation second, so the two orders agree within a
    // bank. An item is given for competence banks and left empty for the others.
    void Soal(const std::string& id,
              const std::string& bank,
              int type,
              const testsupport::Text& item,
              int n) {
        soals_.push_back({.id = id,
                          .banksoal_id = bank,
                          .tipe_soal = type,
                          .competence_item_id = item,
                          .sequence = n,
                          .created_at = Second(n)});
    }

    // n is the creation second, and it decides the order in which several correct labels are
    // joined: 300 and 302 on q22 give "A,C".
    void Option(const std::string& id,
                const std::string& soal,
                bool correct,
                const std::string& label,
                int n) {
        options_.push_back({.id = id,
                            .soal_id = soal,
                            .text_jawaban = "opsi",
                            .correct = correct,
                            .label_mark = label,
                            .created_at = Second(n)});
    }

    // A finished attempt of half an hour.
    void Attempt(const std::string& id, const std::string& peserta, const std::string& bank) {
        // The remaining 1800 seconds, the finish time and the status are repeated literally in the
        // regeneration test, which checks that rescoring leaves them alone.
        attempts_.push_back({.id = id,
                             .peserta_id = peserta,
                             .jadwal_id = "j-1",
                             .banksoal_id = bank,
                             .status_ujian = 3,
                             .sisa_waktu = 1800,
                             .mulai_ujian = "2026-01-01 08:00:00",
                             .mulai_ujian_shadow = "2026-01-01 08:00:00",
                             .selesai_ujian = "2026-01-01 08:30:00"});
    }

    // point is the stored score, while point_auto and point_manual are the points behind it. They
    // are passed separately, so a test can store values that do not agree.
    void Result(const std::string& id,
                const std::string& ujian,
                const std::string& peserta,
                const std::string& bank,
                double max,
                double point,
                double point_auto,
                double point_manual) {
        results_.push_back({.id = id,
                            .ujian_id = ujian,
                            .banksoal_id = bank,
                            .peserta_id = peserta,
                            .jadwal_id = "j-1",
                            .check_point_max = max,
                            .check_point = point,
                            .check_point_auto = point_auto,
                            .check_point_manual = point_manual,
                            .duration = "30m0s",
                            .created_at = "2026-01-01 08:30:00",
                            .updated_at = "2026-01-01 08:30:00"});
    }

    // A scored answer, a second after the one before.
    void Answer(const std::string& peserta,
                const std::string& soal,
                const std::string& jawab,
                bool correct,
                double point,
                const std::string& bank = "b-1") {
        // The list's size is read before the new row is added, so the first answer is created at
        // 08:00:00, the second at 08:00:01 and so on. The id is built from participant and
        // question, so one pair may be queued only once.
        answers_.push_back({.id = "a-" + peserta + "-" + soal,
                            .banksoal_id = bank,
                            .soal_id = soal,
                            .peserta_id = peserta,
                            .jadwal_id = "j-1",
                            .jawab = jawab,
                            .iscorrect = correct,
                            .answered = true,
                            .checked = true,
                            .point = point,
                            .created_at = Second(8 * 3600 + static_cast<int>(answers_.size()))});
    }

    HttpReply Get(const std::string& path_and_query) {
        // Sends the staff token with the request; a test for a call without a login has to use
        // Http directly.
        return Http("GET", srv_->Url(path_and_query), {"Authorization: Bearer " + staff_});
    }

    // The workbook the export answered with, as a path in the storage folder;
    // "" (and a test failure) when the reply is no success.
    std::string Export(const std::string& query) {
        // The checks are EXPECT and not ASSERT, because a function returning a value cannot use
        // the fatal form. Callers therefore test the returned path for "" themselves.
        auto r = Get("/api/v1/hasil-ujians/excel?jadwal_id=j-1&" + query);
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200) {
            return "";
        }
        // The reply's data is a URL. What follows "/wormhole/" is the path relative to the storage
        // folder, used below both for the download and for the file on disk.
        const std::string url(JsonOf(r).at("data").as_string());
        const auto at = url.find("/wormhole/");
        EXPECT_NE(at, std::string::npos) << url;
        const std::string rel = url.substr(at + std::string("/wormhole/").size());
        // The whole relative path must match: the slug of the alias, the date, at least 16 digits,
        // then five hex groups of 8, 4, 4, 4 and 12 digits. The pattern is static, so it is
        // compiled once.
        static const std::regex kName(
            R"(excel-output/uh-matematika-2026-01-01-[0-9]{16,}-[0-9a-f]{8}-[0-9a-f]{4}-)"
            R"([0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.xlsx)");
        EXPECT_TRUE(std::regex_match(rel, kName)) << rel;
        // The download carries no token, so this also checks that the link works without a login.
        EXPECT_EQ(Http("GET", srv_->Url("/wormhole/" + rel)).status, 200) << rel;
        return srv_->StoragePath() + "/" + rel;
    }

    // Counts the entries of the output folder. The folder's absence is handled first, because a
    // directory_iterator on a missing path throws, and a refused export may leave no folder at
    // all.
    std::size_t OutputFiles() const {
        const fs::path dir = fs::path(srv_->StoragePath()) / "excel-output";
        if (!fs::exists(dir)) {
            return 0;
        }
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    std::string staff_;
    std::vector<BanksoalRow> banks_;
    std::vector<SoalRow> soals_;
    std::vector<JawabanSoalRow> options_;
    std::vector<SiswaUjianRow> attempts_;
    std::vector<HasilUjianRow> results_;
    std::vector<JawabanPesertaRow> answers_;
};

// openpyxl's reading of the workbook, warnings counted as failures: the active
// sheet's title, then "ref value fill" per asked "Sheet!A1".
std::string OpenpyxlView(const std::string& path, const std::vector<std::string>& refs) {
    // The script stands in single quotes for the shell and so may use only double quotes itself.
    // The path and the refs are quoted the same way, which keeps the space and the "!" of "Hasil
    // 1!C3" intact but means they must not contain a single quote.
    std::string cmd =
        "/usr/bin/python3 -W error -c '"
        "import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "print(wb.active.title)\n"
        "for ref in sys.argv[2:]:\n"
        "    s, c = ref.split(\"!\")\n"
        "    cell = wb[s][c]\n"
        "    fill = cell.fill.fgColor.rgb if cell.fill.fill_type == \"solid\" else \"none\"\n"
        "    print(ref, cell.value, fill)\n"
        "' '" +
        path + "'";
    for (const auto& r : refs) {
        cmd += " '" + r + "'";
    }
    // Error output joins the normal output, so a Python traceback shows up in the failed
    // comparison.
    cmd += " 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return "popen failed";
    }
    char buf[4096];
    std::size_t n;
    // Reads until the script closes its output. This has to come before pclose, which waits for
    // the process to end.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    const int status = pclose(p);
    // pclose returns the raw wait status, not the exit code: a script ending with code 1 is
    // reported as "exit 256" on Linux. The prefix makes the comparison fail even when the output
    // before the error looked right.
    if (status != 0) {
        out = "exit " + std::to_string(status) + ": " + out;
    }
    return out;
}

struct Want {
    const char* ref;
    const char* value;
    const char* fill;  // "" for none
};

// Values are compared as text, so a numeric 4 is expected as "4", and a cell that must be empty is
// listed with "" for both value and fill. The checks are not fatal: one run reports every wrong
// cell, each with its sheet and reference.
void ExpectCells(const testsupport::SheetView& sheet, const std::vector<Want>& wants) {
    for (const auto& w : wants) {
        SCOPED_TRACE(sheet.name + "!" + w.ref);
        const CellView& c = sheet.At(w.ref);
        EXPECT_EQ(c.value, w.value);
        EXPECT_EQ(c.fill, w.fill);
    }
}

TEST_F(HasilUjianExcelTest, StandardLayout) {
    const std::string path = Export("excel_type=1");
    ASSERT_FALSE(path.empty());
    auto book = testsupport::InspectWorkbook(path);
    ASSERT_TRUE(book.has_value());
    ASSERT_EQ(book->sheets.size(), 2u);
    EXPECT_EQ(book->sheets[0].name, "Hasil 1");
    EXPECT_EQ(book->sheets[1].name, "Hasil 2");
    // The last bank's sheet opens, and it alone is selected.
    EXPECT_EQ(book->active, 1);
    EXPECT_FALSE(book->sheets[0].selected);
    EXPECT_TRUE(book->sheets[1].selected);

    // Questions begin in column G: 21 single-choice columns reach AA, and the other three take AB
    // to AD. Row 8 carries the type, row 9 the number, and results start at row 10. A cell shows
    // the answer's stored points; "-" without a fill means there is no answer.
    const auto& s = book->sheets[0];
    ExpectCells(s, {
                       {"B3", "Jurusan", ""},
                       {"C3", "Semua jurusan", ""},
                       {"B4", "Group", ""},
                       {"C4", "Semua group", ""},
                       {"C5", "UH Matematika", ""},
                       {"B6", "Banksoal", ""},
                       {"C6", "MTK-1", ""},
                       {"A9", "No", kCream},
                       {"B9", "No Ujian", kCream},
                       {"F9", "Durasi", kCream},
                       {"G9", "1", kCream},
                       {"AA9", "21", kCream},
                       {"G8", "Pilihan ganda", kCream},
                       {"AA8", "Pilihan ganda", kCream},
                       // By type, then by creation: essay, listening, complex choice.
                       {"AB8", "Esay", kCream},
                       {"AC8", "Listening", kCream},
                       {"AD8", "Pilihan ganda kompleks", kCream},
                       // The participant who is gone sorts first, unnamed.
                       {"A10", "1", ""},
                       {"B10", "", ""},
                       {"C10", "", ""},
                       {"D10", "12", ""},
                       {"G10", "-", ""},
                       // "10" before "9": exam numbers compare as text.
                       {"A11", "2", ""},
                       {"B11", "10", ""},
                       {"C11", "Siswa Satu", ""},
                       {"D11", "64", ""},
                       {"E11", "100", ""},
                       {"F11", "30m0s", ""},
                       {"G11", "4", kGreen},
                       {"H11", "0", kPink},
                       {"I11", "2", kPink},  // points without the mark of a right answer
                       {"J11", "-", ""},     // never answered
                       {"AA11", "0", kGreen},
                       {"AB11", "3", kGreen},
                       {"B12", "9", ""},
                       {"D12", "0", ""},  // a maximum of 0 gives no score
                       {"E12", "0", ""},
                       {"G12", "0", kPink},
                   });
    EXPECT_TRUE(s.At("C11").border);
    EXPECT_EQ(s.At("C11").border_rgb, "000000");
    EXPECT_EQ(s.At("G8").rotation, 90);
    EXPECT_EQ(s.At("G9").rotation, 0);
    // Points must be real numbers in the workbook, whereas the duration is text, although both
    // read the same through value.
    EXPECT_TRUE(s.At("G11").number);
    EXPECT_FALSE(s.At("F11").number);
    EXPECT_EQ(s.heights.at(8), 210);
    // Columns count from 0 here: 6 is G and 26 is AA, the first and last single-choice columns,
    // and 29 is AD, the last question. Index 30 must then have no width of its own.
    const std::vector<std::pair<int, double>> widths = {{0, 5}, {1, 17}, {2, 28}, {3, 9}, {4, 9},
                                                        {5, 9}, {6, 3},  {26, 3}, {29, 3}};
    for (const auto& [col, chars] : widths) {
        SCOPED_TRACE(ColumnName(col));
        EXPECT_EQ(s.Width(col), StoredWidth(chars));
    }
    EXPECT_FALSE(s.Width(30).has_value()) << "no column past the last question";
    EXPECT_TRUE(s.merges.empty());

    const auto& s2 = book->sheets[1];
    // The second bank has one result, so its first row is p-3 with exam number 5, and G10 holds
    // the 2 points for s-b1.
    ExpectCells(s2, {{"C6", "IPA-1", ""}, {"B10", "5", ""}, {"G10", "2", kGreen}});

    // The first line printed is the active sheet's title, which confirms through a second reader
    // that the last sheet opens. The fills carry the alpha byte FF in front of the constants
    // above.
    EXPECT_EQ(OpenpyxlView(path, {"Hasil 1!C3", "Hasil 1!G11", "Hasil 1!H11", "Hasil 1!J11"}),
              "Hasil 2\n"
              "Hasil 1!C3 Semua jurusan none\n"
              "Hasil 1!G11 4 FFC7FFCC\n"
              "Hasil 1!H11 0 FFFFC7DE\n"
              "Hasil 1!J11 - none\n");

    // The filters only label the header block (and narrow the rows).
    struct Filter {
        const char* query;
        const char* c3;
        const char* c4;
    };
    // Each filter replaces only its own label: two groups are joined as "X-1,X-2" while the other
    // cell keeps its "Semua" text.
    for (const Filter& f : std::vector<Filter>{
             {"group_ids=g-1,g-2", "Semua jurusan", "X-1,X-2"},
             {"jurusan_ids=jr-1", "Ilmu Alam", "Semua group"},
         }) {
        SCOPED_TRACE(f.query);
        auto filtered =
            testsupport::InspectWorkbook(Export(std::string("excel_type=1&") + f.query));
        ASSERT_TRUE(filtered.has_value());
        ExpectCells(filtered->sheets.at(0), {{"C3", f.c3, ""}, {"C4", f.c4, ""}});
    }
}

TEST_F(HasilUjianExcelTest, KeyLabelLayout) {
    const std::string path = Export("excel_type=2");
    ASSERT_FALSE(path.empty());
    auto book = testsupport::InspectWorkbook(path);
    ASSERT_TRUE(book.has_value());
    ASSERT_EQ(book->sheets.size(), 2u);
    EXPECT_EQ(book->active, 1);
    const auto& s = book->sheets[0];
    // The columns are those of the standard layout, but row 10 now holds the key, and the cells
    // show the label of the chosen option in place of points. The fill tells two kinds of "-"
    // apart: J12 has none because q04 was not answered, G13 is pink because an answer exists whose
    // option does not.
    ExpectCells(s, {
                       {"G10", "A", kCream},
                       {"AA10", "A", kCream},
                       {"AB10", "-", kCream},    // an essay has no key
                       {"AC10", "-", kCream},    // no correct option
                       {"AD10", "A,C", kCream},  // both keys, in creation order
                       // Rows start one lower, numbered from 1.
                       {"A11", "1", ""},
                       {"G11", "-", ""},
                       {"A12", "2", ""},
                       {"C12", "Siswa Satu", ""},
                       {"G12", "A", kGreen},
                       {"H12", "B", kPink},
                       {"J12", "-", ""},
                       {"AB12", "-", kGreen},    // an essay shows no label
                       {"AC12", "-", kPink},     // a listening answer neither
                       {"AD12", "A,C", kGreen},  // the option since gone drops out
                       {"G13", "-", kPink},      // the chosen option is gone
                       {"AB13", "-", kGreen},
                   });
    EXPECT_EQ(s.heights.at(8), 210);
    EXPECT_EQ(s.Width(26), StoredWidth(3));
    EXPECT_EQ(OpenpyxlView(path, {"Hasil 1!AD10", "Hasil 1!AD12"}),
              "Hasil 2\nHasil 1!AD10 A,C FFFFFDD0\nHasil 1!AD12 A,C FFC7FFCC\n");
}

TEST_F(HasilUjianExcelTest, CompetenceLayout) {
    // A bank without competence items refuses the whole workbook.
    auto refused = Get("/api/v1/hasil-ujians/excel?jadwal_id=j-1&excel_type=3");
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(testsupport::Message(refused),
              "banksoal [MTK-1] tidak menggunakan kompetensi, tipe report ini hanya untuk "
              "banksoal yang menggunakan kompetensi");
    EXPECT_EQ(OutputFiles(), 0u) << "nothing written for a refused workbook";

    // Removes the results of MTK-1, including the one of the missing participant. What remains is
    // h-4, so the workbook has a single sheet for IPA-1.
    db_.Exec("DELETE FROM hasil_ujians WHERE banksoal_id = 'b-1'");
    const std::string path = Export("excel_type=3");
    ASSERT_FALSE(path.empty());
    auto book = testsupport::InspectWorkbook(path);
    ASSERT_TRUE(book.has_value());
    ASSERT_EQ(book->sheets.size(), 1u);
    EXPECT_EQ(book->active, 0);
    const auto& s = book->sheets[0];
    // Item columns start at H, one later than the questions elsewhere, because column F now holds
    // the final points and moves the duration to G. H10 adds the answers to s-b1 and s-b2, 2 + 2 =
    // 4; F10 is 5 + 1 = 6; E10 is 10 + 1 + 2 = 13.
    ExpectCells(s, {
                       {"C6", "IPA-1", ""},
                       {"F9", "Point Akhir", kCream},
                       {"G9", "Durasi", kCream},
                       // Items in list order, whatever their creation order.
                       {"H8", "K1:Membaca", kCream},
                       {"I8", "K2:Berhitung", kCream},
                       {"J8", "K3:Menulis", kCream},
                       {"K8", "", ""},
                       {"H9", "10", kCream},  // point 2 times 5 questions
                       {"I9", "1", kCream},
                       {"J9", "2", kCream},
                       {"B10", "5", ""},
                       {"D10", "50", ""},
                       {"E10", "13", ""},
                       {"F10", "6", ""},  // automatic and manual points
                       {"G10", "30m0s", ""},
                       {"H10", "4", ""},
                       {"I10", "0", ""},  // nothing answered for the item
                       {"J10", "1", ""},
                   });
    EXPECT_EQ(s.At("H8").rotation, 90);
    EXPECT_EQ(s.heights.at(8), 300);
    EXPECT_EQ(s.Width(5), StoredWidth(9));
    EXPECT_EQ(s.Width(6), StoredWidth(9));
    // Indexes 7 and 9 are H and J, the first and last item columns, twice as wide as a question
    // column in the other layouts.
    EXPECT_EQ(s.Width(7), StoredWidth(6));
    EXPECT_EQ(s.Width(9), StoredWidth(6));
    EXPECT_EQ(OpenpyxlView(path, {"Hasil 1!H8", "Hasil 1!H10"}),
              "Hasil 1\nHasil 1!H8 K1:Membaca FFFFFDD0\nHasil 1!H10 4 none\n");
}

TEST_F(HasilUjianExcelTest, RefusedAndEmptyExports) {
    struct Case {
        const char* query;
        const char* message;
    };
    const char* invalid = "beberapa data yang dikirim tidak valid, pastikan semua field terisi";
    // The type must match exactly: a missing one and 4 are refused, but so are "01" and " 1" (sent
    // as %201), which a lenient number parser would read as 1. An unknown schedule gets a message
    // of its own.
    for (const Case& c : std::vector<Case>{
             {"jadwal_id=j-1", invalid},
             {"jadwal_id=j-1&excel_type=4", invalid},
             {"jadwal_id=j-1&excel_type=01", invalid},
             {"jadwal_id=j-1&excel_type=%201", invalid},
             {"jadwal_id=nothing&excel_type=1", "Data yang diminta tidak ditemukan"},
         }) {
        SCOPED_TRACE(c.query);
        auto r = Get(std::string("/api/v1/hasil-ujians/excel?") + c.query);
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_EQ(testsupport::Message(r), c.message);
    }
    // This count has to come before the export further down, which does write a file.
    EXPECT_EQ(OutputFiles(), 0u);
    EXPECT_EQ(
        Http("GET", srv_->Url("/api/v1/hasil-ujians/excel?jadwal_id=j-1&excel_type=1")).status,
        401);

    // A schedule without results still gets its workbook: one empty sheet.
    db_.Exec("DELETE FROM hasil_ujians");
    // Export also applies its own checks here, so the empty workbook must be answered with 200,
    // carry a regular file name and be downloadable.
    auto book = testsupport::InspectWorkbook(Export("excel_type=2"));
    ASSERT_TRUE(book.has_value());
    ASSERT_EQ(book->sheets.size(), 1u);
    EXPECT_EQ(book->sheets[0].name, "Sheet1");
    EXPECT_TRUE(book->sheets[0].cells.empty());
}

TEST_F(HasilUjianExcelTest, RegenerateRescoresEachAttemptInItsOwnTransaction) {
    // The key of q02 moves to the option p-1 chose.
    db_.Exec("UPDATE jawaban_soals SET correct = (id = 'o02b') WHERE soal_id = 'q02'");
    auto regenerate = [&] {
        return Http("POST", srv_->Url("/api/v1/hasil-ujians/j-1/regenerate"),
                    {"Authorization: Bearer " + staff_});
    };
    auto r = regenerate();
    ASSERT_EQ(r.status, 200) << r.body;

    auto value = [&](const std::string& sql) { return db_.Exec(sql); };
    // Looks a result up by its attempt, because regeneration gives the rows new ids. The cast to
    // text lets numbers and strings be compared alike, and "" means that no row was found.
    auto result = [&](const std::string& ujian, const std::string& column) {
        return value("SELECT " + column + "::text FROM hasil_ujians WHERE ujian_id = '" + ujian +
                     "'");
    };
    EXPECT_EQ(value("SELECT count(*) FROM hasil_ujians"), "3");
    EXPECT_EQ(result("su-3", "id"), "") << "a result without its attempt is not rebuilt";
    // A new id shows that the row was written afresh and not updated in place.
    EXPECT_NE(result("su-1", "id"), "h-1");
    // q01, q02 (by the new key) and q21 right, q03 wrong, 4 points each.
    EXPECT_EQ(result("su-1", "code01_correct"), "3");
    EXPECT_EQ(result("su-1", "code01_wrong"), "1");
    EXPECT_EQ(result("su-1", "code01_point"), "12");
    EXPECT_EQ(result("su-1", "code03_wrong"), "1");
    EXPECT_EQ(result("su-1", "check_point_max"), "100");
    EXPECT_EQ(result("su-1", "check_point_manual"), "0");
    // The stored answer is rescored too, not just the total: a-p-1-q02 started as 0 points and
    // wrong, and the moved key makes it 4 and right.
    EXPECT_EQ(value("SELECT point::text || ' ' || iscorrect::text FROM jawaban_pesertas "
                    "WHERE id = 'a-p-1-q02'"),
              "4 true");
    // The essay goes back to correction, its earlier correction gone.
    EXPECT_EQ(value("SELECT point::text || ' ' || checked::text FROM jawaban_pesertas "
                    "WHERE id = 'a-p-1-q23'"),
              "0 false");
    EXPECT_EQ(value("SELECT count(*) FROM check_answers"), "0");
    // The competence bank scores by its items: 2 + 2 + 1 out of 13.
    EXPECT_EQ(result("su-4", "check_point_auto"), "5");
    EXPECT_EQ(result("su-4", "check_point_max"), "13");
    // The first finish's times stay.
    for (const char* su : {"su-1", "su-2", "su-4"}) {
        SCOPED_TRACE(su);
        EXPECT_EQ(result(su, "duration"), "30m0s");
        EXPECT_EQ(value(std::string("SELECT selesai_ujian || ' ' || sisa_waktu || ' ' || "
                                    "status_ujian FROM siswa_ujians WHERE id = '") +
                        su + "'"),
                  "2026-01-01 08:30:00 1800 3");
    }

    // One attempt that cannot be finished fails alone, keeps its result, and
    // the call says so.
    db_.Exec("UPDATE siswa_ujians SET jadwal_id = 'j-gone' WHERE id = 'su-2'");
    // Both ids are read after the first regeneration, which has already replaced h-1 and h-2, so
    // they are the right base for the second one.
    const std::string kept = result("su-2", "id");
    const std::string before = result("su-1", "id");
    r = regenerate();
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(testsupport::Message(r),
              "1 dari 3 hasil ujian gagal dibuat ulang: ujian tidak ditemukan, silakan kembali "
              "ke halaman sebelumnya");
    EXPECT_EQ(result("su-2", "id"), kept);
    // su-1 has yet another id, so its rewrite was kept although su-2 failed in the same call. With
    // one transaction for all attempts, the failure would have undone it.
    EXPECT_NE(result("su-1", "id"), before);
    EXPECT_EQ(value("SELECT count(*) FROM hasil_ujians"), "3");
    EXPECT_EQ(value("SELECT status_ujian::text FROM siswa_ujians WHERE id = 'su-2'"), "3");

    // A schedule without results: nothing to do.
    auto none = Http("POST", srv_->Url("/api/v1/hasil-ujians/nothing/regenerate"),
                     {"Authorization: Bearer " + staff_});
    EXPECT_EQ(none.status, 200) << none.body;
}

}  // namespace
