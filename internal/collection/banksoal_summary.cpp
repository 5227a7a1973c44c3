/*
 * Builds the item-analysis workbook on a single sheet and publishes it under the storage folder.
 * Excel::Generate drives the work: it opens a writer, fills the sheet through the Write helpers,
 * closes the writer and only then hands the finished file to PublishFile. The helpers share the
 * writer and the sheet index through Sheet and use fixed rows counted from 0: the bank in 3 and 4,
 * statistics in 6 to 17, the header in 20 and 21, questions from 22 on. Every write returns a
 * status, and the first error found becomes the result of Generate.
 */
#include "internal/collection/banksoal_summary.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "dto/tipe_soal.hpp"
#include "internal/base/fiber.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/slug.hpp"
#include "internal/util/tempfile.hpp"
#include "internal/util/xlsx_writer.hpp"

namespace collection::banksoal_summary {

namespace {

namespace fs = std::filesystem;
using util::xlsx::Style;

// Filled style for the header block and the question number column; kStyle1 serves all other
// cells.
const Style kStyle0{.border = true, .fill = 0xFFFDD0};
const Style kStyle1{.border = true};

constexpr const char* kSheet = "Summary";
constexpr const char* kFolder = "excel-output";
constexpr int kFirstDataRow = 22;  // row 23, counting from 0

std::string Fixed2(double v) { return fmt::format("{:.2f}", v); }

// Binds the writer to one sheet, so the helpers pass only positions. It holds a reference, so the
// writer must outlive it.
struct Sheet {
    util::xlsx::Writer& w;
    int sheet;

    domain::Status Text(int row, int col, std::string_view text, const Style& s) {
        return w.Text(sheet, row, col, text, s);
    }
    domain::Status Merge(
        int row, int col, int last_row, int last_col, std::string_view text, const Style& s) {
        return w.Merge(sheet, row, col, last_row, last_col, text, s);
    }
};

domain::Status WriteBank(Sheet& sh, const Excel& x) {
    const std::string nama = x.mp.Nama.value_or("");
    // All four writes run while the list is being built, so a failed one does not stop those after
    // it; the loop then returns the first error in list order.
    for (auto st :
         {sh.Text(3, 0, "Kode Banksoal", kStyle1), sh.Merge(3, 1, 3, 2, x.bk.KodeBanksoal, kStyle1),
          sh.Text(4, 0, "Mata Pelajaran", kStyle1), sh.Merge(4, 1, 4, 2, nama, kStyle1)}) {
        if (!st) {
            return st;
        }
    }
    return domain::Ok();
}

domain::Status WriteStatistics(Sheet& sh, const domain::BanksoalSummary& sm) {
    // Durations are divided by 60 to be shown in minutes. The casts keep the fraction that an
    // integer division would drop: 90 gives "1.50 menit", not 1.
    const std::pair<const char*, std::string> lines[] = {
        {"Dikerjakan", fmt::format("{} kali", sm.TotalDone)},
        {"Jadwal", fmt::format("{} jadwal", sm.TotalSchedule)},
        {"Rata-rata pengerjaan", Fixed2(sm.AvgDuration / 60) + " menit"},
        {"Pengerjaan tercepat", Fixed2(static_cast<double>(sm.LowestDuration) / 60) + " menit"},
        {"Pengerjaan terlama", Fixed2(static_cast<double>(sm.HighestDuration) / 60) + " menit"},
        {"Rata-rata nilai", Fixed2(sm.AvgResult)},
        {"Nilai terendah", Fixed2(sm.LowestResult)},
        {"Max point", Fixed2(sm.MaxPoint)},
        {"Rata-rata point", Fixed2(sm.AvgPoint)},
        {"Point terendah", Fixed2(sm.LowestPoint)},
        {"Nilai tertinggi", Fixed2(sm.HighestResult)},
        {"Point tertinggi", Fixed2(sm.HighestPoint)},
    };
    int row = 6;
    for (const auto& [label, value] : lines) {
        if (auto st = sh.Text(row, 0, label, kStyle1); !st) {
            return st;
        }
        if (auto st = sh.Text(row, 1, value, kStyle1); !st) {
            return st;
        }
        ++row;
    }
    return domain::Ok();
}

domain::Status WriteHeader(Sheet& sh) {
    // These five headings span both header rows. From column 5 on, row 20 holds the group titles
    // and row 21 a label per column.
    const char* tall[] = {"Tipe Soal", "Dikerjakan", "Kosong", "Benar", "Salah"};
    for (int c = 0; c < 5; ++c) {
        if (auto st = sh.Merge(20, c, 21, c, tall[c], kStyle0); !st) {
            return st;
        }
    }
    struct Wide {
        int first, last;
        const char* text;
    };
    for (const Wide& m :
         {Wide{5, 7, "Point"}, Wide{9, 10, "Index kesukaran"}, Wide{11, 12, "Index daya beda"}}) {
        if (auto st = sh.Merge(20, m.first, 20, m.last, m.text, kStyle0); !st) {
            return st;
        }
    }
    // Columns 8 and 13 stand under no group title; an empty cell keeps the fill and border of row
    // 20 unbroken.
    for (int c : {8, 13}) {
        if (auto st = sh.Text(20, c, "", kStyle0); !st) {
            return st;
        }
    }
    const char* lower[] = {"Rata-rata", "Tertinggi",    "Terendah", "Standard deviasi",
                           "Point",     "Interpretasi", "Point",    "Interpretasi",
                           "N#"};
    // The labels start at column 5, so c = 5 reads lower[0] and c = 13 reads the ninth and last,
    // "N#".
    for (int c = 5; c <= 13; ++c) {
        if (auto st = sh.Text(21, c, lower[c - 5], kStyle0); !st) {
            return st;
        }
    }
    return domain::Ok();
}

// Writes one row of 14 cells, whose order must match the columns of WriteHeader. The number i
// counts from 1 and sets both the row and the last cell.
domain::Status WriteQuestion(Sheet& sh,
                             int i,
                             const domain::Soal& q,
                             const domain::SoalSummary& s) {
    // The words are chosen from the unrounded values, while the cells show two decimals: 0.296 is
    // printed as "0.30" but still reads "Sulit".
    const double difficulty = Difficulty(s);
    const double difference = Discrimination(s);
    const std::string cells[] = {
        std::string(dto::TipeSoalLabel(q.TipeSoal)),
        fmt::format("{} kali", s.TotalDone),
        fmt::format("{}", s.TotalVoid),
        fmt::format("{}", s.TotalCorrect),
        fmt::format("{}", s.TotalWrong),
        Fixed2(s.AvgPoint),
        Fixed2(s.HighestPoint),
        Fixed2(s.LowestPoint),
        Fixed2(s.DsPoint),
        Fixed2(difficulty),
        std::string(DifficultyWord(difficulty)),
        Fixed2(difference),
        std::string(DiscriminationWord(difference)),
        fmt::format("{}.", i),
    };
    // Question 1 lands on row 22, directly below the header, and question 3 on row 24.
    const int row = kFirstDataRow + i - 1;
    for (int c = 0; c < 14; ++c) {
        if (auto st = sh.Text(row, c, cells[c], c == 13 ? kStyle0 : kStyle1); !st) {
            return st;
        }
    }
    return domain::Ok();
}

}  // namespace

// With 3 correct of 12 slots the result is 0.25, which DifficultyWord calls "Sulit". The early
// return avoids a division by zero.
double Difficulty(const domain::SoalSummary& s) {
    if (s.TotalDone < 1) {
        return 0;
    }
    return static_cast<double>(s.TotalCorrect) / static_cast<double>(s.TotalDone);
}

// Highest 10 and lowest 2 over 40 slots give 8 / 40 = 0.2, still "Cukup".
double Discrimination(const domain::SoalSummary& s) {
    if (s.TotalDone < 1) {
        return 0;
    }
    return (s.HighestPoint - s.LowestPoint) / static_cast<double>(s.TotalDone);
}

std::string_view DifficultyWord(double difficulty) {
    if (difficulty < 0.3) {
        return "Sulit";
    }
    return difficulty <= 0.7 ? "Sedang" : "Mudah";
}

std::string_view DiscriminationWord(double difference) {
    if (difference < 0.1) {
        return "Kurang";
    }
    return difference <= 0.2 ? "Cukup" : "Baik";
}

// A workbook spends CPU on every cell and then writes its file: in a fiber it
// is built on the worker pool.
domain::Result<std::string> Excel::Generate() const {
    return base::Blocking([this]() -> domain::Result<std::string> {
        // Checked before any work, as the target folder is read from cnf at the end.
        if (cnf == nullptr) {
            return domain::ErrSummaryNoConfig();
        }
        // The UUID keeps two exports of the same bank within one second from sharing a name.
        const std::string name =
            fmt::format("{}-{}-{}.xlsx", util::Slug(bk.KodeBanksoal),
                        std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count(),
                        util::NewUUID());
        auto book = util::xlsx::Writer::Create(name);
        if (!book) {
            return book.error();
        }
        auto& w = **book;
        auto sheet = w.AddSheet(kSheet);
        if (!sheet) {
            return sheet.error();
        }
        Sheet sh{w, *sheet};
        if (auto st = w.Activate(*sheet); !st) {
            return st.error();
        }
        const double widths[] = {29, 20, 10, 10, 10, 14, 14, 14, 14, 10, 10, 10, 10};
        for (int c = 0; c < 13; ++c) {
            if (auto st = w.ColumnWidth(*sheet, c, c, widths[c]); !st) {
                return st.error();
            }
        }
        // As in WriteBank, all three blocks are written before the first status is looked at.
        for (auto st : {WriteBank(sh, *this), WriteStatistics(sh, sm), WriteHeader(sh)}) {
            if (!st) {
                return st.error();
            }
        }
        // Stands in for a question without statistics, so it still gets its row and number.
        // Without slots both indexes are 0, which read "Sulit" and "Kurang".
        const domain::SoalSummary none{};
        int i = 0;
        for (const auto& q : sol) {
            auto found = sol_s.find(q.Id);
            if (auto st = WriteQuestion(sh, ++i, q, found == sol_s.end() ? none : found->second);
                !st) {
                return st.error();
            }
        }
        // The workbook must be closed before it is published, since Close yields the file that
        // PublishFile takes.
        auto file = w.Close();
        if (!file) {
            return file.error();
        }
        const std::string relative = std::string(kFolder) + "/" + name;
        if (auto st = util::PublishFile(*file, (fs::path(cnf->Storage.Path) / relative).string());
            !st) {
            return st.error();
        }
        return relative;
    });
}

}  // namespace collection::banksoal_summary
