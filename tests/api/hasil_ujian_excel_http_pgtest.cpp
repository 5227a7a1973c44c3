// Result workbooks and regeneration over real HTTP against the real binary:
// workbooks are read back from the storage folder by our own part reader and
// by openpyxl, regeneration is checked in the tables it rewrites.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"
#include "tests/support/workbook_inspect.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::CellView;
using testsupport::ColumnName;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JsonOf;
using testsupport::StoredWidth;

constexpr const char* kGreen = "C7FFCC";
constexpr const char* kPink = "FFC7DE";
constexpr const char* kCream = "FFFDD0";

// Every per-type column of a result, in table order, and its zero values.
std::string CodeColumns() {
    std::string out;
    for (int t = 1; t <= 16; ++t) {
        std::string c = (t < 10 ? "code0" : "code") + std::to_string(t);
        for (const char* f : {"_correct", "_wrong", "_point", "_void"}) {
            out += ", " + c + f;
        }
    }
    return out;
}
std::string CodeZeros() {
    std::string out;
    for (int i = 0; i < 64; ++i) {
        out += ", 0";
    }
    return out;
}

class HasilUjianExcelTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser});
        Add("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        Add("INSERT INTO jurusans (id, kode, nama) VALUES ('jr-1', 'IPA', 'Ilmu Alam')");
        // Exam numbers sort as text: "10" before "5" before "9".
        Add("INSERT INTO pesertas (id, sesi, no_ujian, agama_id, jurusan_id, nama, password, "
            "status, antiblock) VALUES "
            "('p-1', 1, '10', 'a', 'jr-1', 'Siswa Satu', 'pw', 1, false), "
            "('p-2', 1, '9', 'a', 'jr-1', 'Siswa Dua', 'pw', 1, false), "
            "('p-3', 1, '5', 'a', 'jr-1', 'Siswa Tiga', 'pw', 1, false)");
        Add("INSERT INTO groups (id, parent_id, name) VALUES ('g-1', NULL, 'X-1'), "
            "('g-2', NULL, 'X-2')");
        Add("INSERT INTO group_members (id, group_id, student_id) VALUES ('m1', 'g-1', 'p-1'), "
            "('m2', 'g-2', 'p-2')");
        Add("INSERT INTO jadwals (id, banksoal_id, alias, tanggal, mulai, lama, min_test, "
            "status_ujian, sesi, transition_time, setting, mulai_sesi, view_result, "
            "participant, created_by) VALUES ('j-1', '[]', 'UH Matematika', '2026-01-01', "
            "'07:00', 3600, 0, 1, 1, 0, '{}', '{}', true, 'CP', 'u-evil')");

        // MTK-1 shares its points by type: 21 single-choice questions worth 4
        // each, one complex choice, one essay, one listening question.
        Bank("b-1", "MTK-1", "NULL",
             R"({"pilihan_ganda":84,"pilihan_ganda_komplek":8,"esay":4,"listening":4})", 21, 1, 1,
             1);
        for (int n = 1; n <= 21; ++n) {
            const std::string q = QId(n);
            Soal(q, "b-1", 1, "NULL", n);
            Option("o" + q.substr(1) + "a", q, true, "A", n * 10);
            Option("o" + q.substr(1) + "b", q, false, "B", n * 10 + 1);
        }
        Soal("q22", "b-1", 4, "NULL", 22);
        Option("o22a", "q22", true, "A", 300);
        Option("o22b", "q22", false, "B", 301);
        Option("o22c", "q22", true, "C", 302);
        Soal("q23", "b-1", 2, "NULL", 23);
        Soal("q24", "b-1", 3, "NULL", 24);
        Option("o24a", "q24", false, "A", 400);

        // IPA-1 scores by competence items, created out of their list order.
        Add("INSERT INTO competences (id, code, name, total_part, created_by) VALUES "
            "('c-1', 'KD', 'Kompetensi', 1, 'u-evil')");
        Add("INSERT INTO competence_items (id, competence_id, tipe_soal, total_soal, code, "
            "point, wrong_point, name, part, \"index\", created_at) VALUES "
            "('i-3', 'c-1', 1, 2, 'K3', 1, 0, 'Menulis', 1, 3, timestamp '2026-01-01 00:00:01'), "
            "('i-1', 'c-1', 1, 5, 'K1', 2, 0, 'Membaca', 1, 1, timestamp '2026-01-01 00:00:02'), "
            "('i-2', 'c-1', 1, 1, 'K2', 1, 0, 'Berhitung', 1, 2, timestamp '2026-01-01 "
            "00:00:03')");
        Bank("b-2", "IPA-1", "'c-1'", "{}", 3, 0, 0, 0);
        Soal("s-b1", "b-2", 1, "'i-1'", 1);
        Soal("s-b2", "b-2", 1, "'i-1'", 2);
        Soal("s-b3", "b-2", 1, "'i-3'", 3);
        for (const char* s : {"s-b1", "s-b2", "s-b3"}) {
            Option(std::string("o-") + (s + 2) + "a", s, true, "A", 500);
            Option(std::string("o-") + (s + 2) + "b", s, false, "B", 501);
        }

        // Attempts and their results; the one of p-x (a participant since
        // deleted) has no attempt left either.
        Attempt("su-1", "p-1", "b-1");
        Attempt("su-2", "p-2", "b-1");
        Attempt("su-4", "p-3", "b-2");
        Result("h-1", "su-1", "p-1", "b-1", "100", "64", "64", "0");
        Result("h-2", "su-2", "p-2", "b-1", "0", "'NaN'", "0", "0");
        Result("h-3", "su-3", "p-x", "b-1", "100", "12", "12", "0");
        Result("h-4", "su-4", "p-3", "b-2", "13", "50", "5", "1");

        // Stored answers as the last scoring and correction left them.
        Answer("p-1", "q01", "'o01a'", true, 4);
        Answer("p-1", "q02", "'o02b'", false, 0);
        Answer("p-1", "q03", "'o03b'", false, 2);
        Answer("p-1", "q21", "'o21a'", true, 0);
        Answer("p-1", "q22", R"('["o22a","o22x","o22c"]')", true, 8);
        Answer("p-1", "q23", R"('{"text":"jawab","images":[]}')", true, 3);
        Answer("p-1", "q24", "'o24a'", false, 0);
        Answer("p-2", "q01", "'o99z'", false, 0);
        Answer("p-2", "q23", R"('{"text":"","images":[]}')", true, 4);
        Answer("p-3", "s-b1", "'o-b1a'", true, 2, "b-2");
        Answer("p-3", "s-b2", "'o-b2a'", true, 2, "b-2");
        Answer("p-3", "s-b3", "'o-b3a'", true, 1, "b-2");
        Add("INSERT INTO check_answers (id, banksoal_id, peserta_id, jawab_id, jadwal_id, "
            "corrected_by, point) VALUES ('ca-1', 'b-1', 'p-1', 'a-p-1-q23', 'j-1', 'u-evil', 3)");

        db_.Exec(fixture_);

        StartServer();
        staff_ = Login("evil@sekolah.id");
        ASSERT_FALSE(staff_.empty());
    }

    // Fixture statements run together, in one transaction, once.
    void Add(const std::string& sql) { fixture_ += sql + ";\n"; }

    static std::string QId(int n) { return (n < 10 ? "q0" : "q") + std::to_string(n); }

    void Bank(const std::string& id,
              const std::string& code,
              const std::string& competence,
              const std::string& persen,
              int max1,
              int max2,
              int max3,
              int max4) {
        Add("INSERT INTO banksoals (id, competence_id, kode_banksoal, is_locked, sequence_type, "
            "persen, author, code01_max, code02_max, code03_max, code04_max, code05_max, "
            "code06_max, code07_max, code08_max, code09_max, code10_max, code11_max, "
            "code12_max, code13_max, code14_max, code15_max, code16_max) VALUES ('" +
            id + "', " + competence + ", '" + code + "', false, 0, '" + persen + "', 'u-evil', " +
            std::to_string(max1) + ", " + std::to_string(max2) + ", " + std::to_string(max3) +
            ", " + std::to_string(max4) + ", 0,0,0,0,0,0,0,0,0,0,0,0)");
    }

    void Soal(
        const std::string& id, const std::string& bank, int type, const std::string& item, int n) {
        Add("INSERT INTO soals (id, banksoal_id, competence_item_id, tipe_soal, case_sensitive, "
            "pertanyaan, layout, absolute_eval, sequence, paper_answer, created_at) VALUES ('" +
            id + "', '" + bank + "', " + item + ", " + std::to_string(type) +
            ", false, '<p>soal</p>', 1, false, " + std::to_string(n) +
            ", false, timestamp '2026-01-01' + " + std::to_string(n) + " * interval '1 second')");
    }

    void Option(const std::string& id,
                const std::string& soal,
                bool correct,
                const std::string& label,
                int n) {
        Add("INSERT INTO jawaban_soals (id, soal_id, text_jawaban, correct, label_mark, "
            "created_at) VALUES ('" +
            id + "', '" + soal + "', 'opsi', " + (correct ? "true" : "false") + ", '" + label +
            "', timestamp '2026-01-01' + " + std::to_string(n) + " * interval '1 second')");
    }

    void Attempt(const std::string& id, const std::string& peserta, const std::string& bank) {
        Add("INSERT INTO siswa_ujians (id, peserta_id, jadwal_id, banksoal_id, mulai_ujian, "
            "mulai_ujian_shadow, selesai_ujian, sisa_waktu, status_ujian, out_ujian_counter, "
            "last_part, transition_state, transition_start) VALUES ('" +
            id + "', '" + peserta + "', 'j-1', '" + bank +
            "', '2026-01-01 08:00:00', '2026-01-01 08:00:00', '2026-01-01 08:30:00', 1800, 3, "
            "0, 1, false, 0)");
    }

    void Result(const std::string& id,
                const std::string& ujian,
                const std::string& peserta,
                const std::string& bank,
                const std::string& max,
                const std::string& point,
                const std::string& point_auto,
                const std::string& point_manual) {
        Add("INSERT INTO hasil_ujians (id, ujian_id, banksoal_id, peserta_id, jadwal_id, "
            "check_point_max, check_point, check_point_auto, check_point_manual" +
            CodeColumns() + ", duration, created_at, updated_at) VALUES ('" + id + "', '" + ujian +
            "', '" + bank + "', '" + peserta + "', 'j-1', " + max + ", " + point + ", " +
            point_auto + ", " + point_manual + CodeZeros() +
            ", '30m0s', timestamp '2026-01-01 08:30:00', timestamp '2026-01-01 08:30:00')");
    }

    void Answer(const std::string& peserta,
                const std::string& soal,
                const std::string& jawab,
                bool correct,
                double point,
                const std::string& bank = "b-1") {
        Add("INSERT INTO jawaban_pesertas (id, banksoal_id, soal_id, peserta_id, jadwal_id, "
            "jawab, ragu_ragu, iscorrect, answered, checked, point, part, created_at) VALUES "
            "('a-" +
            peserta + "-" + soal + "', '" + bank + "', '" + soal + "', '" + peserta + "', 'j-1', " +
            jawab + ", false, " + (correct ? "true" : "false") + ", true, true, " +
            std::to_string(point) +
            ", 1, timestamp '2026-01-01 08:00:00' + interval '1 second' * "
            "(SELECT count(*) FROM jawaban_pesertas))");
    }

    HttpReply Get(const std::string& path_and_query) {
        return Http("GET", srv_->Url(path_and_query), {"Authorization: Bearer " + staff_});
    }

    // The workbook the export answered with, as a path in the storage folder;
    // "" (and a test failure) when the reply is no success.
    std::string Export(const std::string& query) {
        auto r = Get("/api/v1/hasil-ujians/excel?jadwal_id=j-1&" + query);
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200) {
            return "";
        }
        const std::string url(JsonOf(r).at("data").as_string());
        const auto at = url.find("/wormhole/");
        EXPECT_NE(at, std::string::npos) << url;
        const std::string rel = url.substr(at + std::string("/wormhole/").size());
        static const std::regex kName(
            R"(excel-output/uh-matematika-2026-01-01-[0-9]{16,}-[0-9a-f]{8}-[0-9a-f]{4}-)"
            R"([0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.xlsx)");
        EXPECT_TRUE(std::regex_match(rel, kName)) << rel;
        EXPECT_EQ(Http("GET", srv_->Url("/wormhole/" + rel)).status, 200) << rel;
        return srv_->StoragePath() + "/" + rel;
    }

    std::size_t OutputFiles() const {
        const fs::path dir = fs::path(srv_->StoragePath()) / "excel-output";
        if (!fs::exists(dir)) {
            return 0;
        }
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    std::string staff_;
    std::string fixture_;
};

// openpyxl's reading of the workbook, warnings counted as failures: the active
// sheet's title, then "ref value fill" per asked "Sheet!A1".
std::string OpenpyxlView(const std::string& path, const std::vector<std::string>& refs) {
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
    cmd += " 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return "popen failed";
    }
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    const int status = pclose(p);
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
    EXPECT_TRUE(s.At("G11").number);
    EXPECT_FALSE(s.At("F11").number);
    EXPECT_EQ(s.heights.at(8), 210);
    const std::vector<std::pair<int, double>> widths = {{0, 5}, {1, 17}, {2, 28}, {3, 9}, {4, 9},
                                                        {5, 9}, {6, 3},  {26, 3}, {29, 3}};
    for (const auto& [col, chars] : widths) {
        SCOPED_TRACE(ColumnName(col));
        EXPECT_EQ(s.Width(col), StoredWidth(chars));
    }
    EXPECT_FALSE(s.Width(30).has_value()) << "no column past the last question";
    EXPECT_TRUE(s.merges.empty());

    const auto& s2 = book->sheets[1];
    ExpectCells(s2, {{"C6", "IPA-1", ""}, {"B10", "5", ""}, {"G10", "2", kGreen}});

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

    db_.Exec("DELETE FROM hasil_ujians WHERE banksoal_id = 'b-1'");
    const std::string path = Export("excel_type=3");
    ASSERT_FALSE(path.empty());
    auto book = testsupport::InspectWorkbook(path);
    ASSERT_TRUE(book.has_value());
    ASSERT_EQ(book->sheets.size(), 1u);
    EXPECT_EQ(book->active, 0);
    const auto& s = book->sheets[0];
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
    EXPECT_EQ(OutputFiles(), 0u);
    EXPECT_EQ(
        Http("GET", srv_->Url("/api/v1/hasil-ujians/excel?jadwal_id=j-1&excel_type=1")).status,
        401);

    // A schedule without results still gets its workbook: one empty sheet.
    db_.Exec("DELETE FROM hasil_ujians");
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
    auto result = [&](const std::string& ujian, const std::string& column) {
        return value("SELECT " + column + "::text FROM hasil_ujians WHERE ujian_id = '" + ujian +
                     "'");
    };
    EXPECT_EQ(value("SELECT count(*) FROM hasil_ujians"), "3");
    EXPECT_EQ(result("su-3", "id"), "") << "a result without its attempt is not rebuilt";
    EXPECT_NE(result("su-1", "id"), "h-1");
    // q01, q02 (by the new key) and q21 right, q03 wrong, 4 points each.
    EXPECT_EQ(result("su-1", "code01_correct"), "3");
    EXPECT_EQ(result("su-1", "code01_wrong"), "1");
    EXPECT_EQ(result("su-1", "code01_point"), "12");
    EXPECT_EQ(result("su-1", "code03_wrong"), "1");
    EXPECT_EQ(result("su-1", "check_point_max"), "100");
    EXPECT_EQ(result("su-1", "check_point_manual"), "0");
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
    const std::string kept = result("su-2", "id");
    const std::string before = result("su-1", "id");
    r = regenerate();
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(testsupport::Message(r),
              "1 dari 3 hasil ujian gagal dibuat ulang: ujian tidak ditemukan, silakan kembali "
              "ke halaman sebelumnya");
    EXPECT_EQ(result("su-2", "id"), kept);
    EXPECT_NE(result("su-1", "id"), before);
    EXPECT_EQ(value("SELECT count(*) FROM hasil_ujians"), "3");
    EXPECT_EQ(value("SELECT status_ujian::text FROM siswa_ujians WHERE id = 'su-2'"), "3");

    // A schedule without results: nothing to do.
    auto none = Http("POST", srv_->Url("/api/v1/hasil-ujians/nothing/regenerate"),
                     {"Authorization: Bearer " + staff_});
    EXPECT_EQ(none.status, 200) << none.body;
}

}  // namespace
