#include "internal/collection/banksoal_summary.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "dto/tipe_soal.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/xlsx_writer.hpp"

namespace collection::banksoal_summary {

namespace {

namespace fs = std::filesystem;
using util::xlsx::Style;

const Style kStyle0{.border = true, .fill = 0xFFFDD0};
const Style kStyle1{.border = true};

constexpr const char* kSheet = "Summary";
constexpr const char* kFolder = "excel-output";
constexpr int kFirstDataRow = 22;  // row 23, counting from 0

// U+00C0 to U+017F by their plain letters; the digits stand for two-letter
// forms and " " for a sign that is no letter.
constexpr std::string_view kLatin =
    "aaaaaa3ceeeeiiiidnooooo ouuuuy45aaaaaa3ceeeeiiiidnooooo ouuuuy4y"
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii11jjkkklllllll"
    "lllnnnnnnnnnoooooo22rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
constexpr std::string_view kPairs[] = {"", "ij", "oe", "ae", "th", "ss"};

// The next code point of text at i (advanced), or U+FFFD for a broken byte.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 0;
    if (len == 0 || i + len > text.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += len;
    return cp;
}

std::string Fixed2(double v) { return fmt::format("{:.2f}", v); }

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
    for (int c : {8, 13}) {
        if (auto st = sh.Text(20, c, "", kStyle0); !st) {
            return st;
        }
    }
    const char* lower[] = {"Rata-rata", "Tertinggi",    "Terendah", "Standard deviasi",
                           "Point",     "Interpretasi", "Point",    "Interpretasi",
                           "N#"};
    for (int c = 5; c <= 13; ++c) {
        if (auto st = sh.Text(21, c, lower[c - 5], kStyle0); !st) {
            return st;
        }
    }
    return domain::Ok();
}

domain::Status WriteQuestion(Sheet& sh,
                             int i,
                             const domain::Soal& q,
                             const domain::SoalSummary& s) {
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
    const int row = kFirstDataRow + i - 1;
    for (int c = 0; c < 14; ++c) {
        if (auto st = sh.Text(row, c, cells[c], c == 13 ? kStyle0 : kStyle1); !st) {
            return st;
        }
    }
    return domain::Ok();
}

// Copies the finished file beside its final name and renames it there, so a
// reader of the public folder never sees half a workbook.
domain::Status Publish(const std::string& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec) {
        return domain::Fail(domain::Internal("excel-output: " + ec.message()));
    }
    fs::path part = to;
    part += ".part";
    fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        fs::permissions(part,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read,
                        ec);
    }
    if (!ec) {
        fs::rename(part, to, ec);
    }
    if (ec) {
        std::error_code ignored;
        fs::remove(part, ignored);
        return domain::Fail(domain::Internal("excel-output: " + ec.message()));
    }
    return domain::Ok();
}

}  // namespace

double Difficulty(const domain::SoalSummary& s) {
    if (s.TotalDone < 1) {
        return 0;
    }
    return static_cast<double>(s.TotalCorrect) / static_cast<double>(s.TotalDone);
}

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

std::string FileSlug(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    std::string plain;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = NextCodePoint(text, i);
        if (cp < 0x80) {
            char c = static_cast<char>(cp);
            if (c == '&') {
                plain += "and";
            } else if (c == '@') {
                plain += "at";
            } else {
                plain += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            }
        } else if (cp >= 0xC0 && cp < 0xC0 + kLatin.size()) {
            char t = kLatin[cp - 0xC0];
            if (t >= '1' && t <= '5') {
                plain += kPairs[t - '0'];
            } else {
                plain += t;
            }
        } else {
            plain += ' ';  // a separator like any other sign
        }
    }
    std::string out;
    bool gap = false;
    for (char c : plain) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap) {
            out += '-';
            gap = false;
        }
        out += c;
    }
    if (gap) {
        out += '-';
    }
    std::size_t first = out.find_first_not_of("-_");
    if (first == std::string::npos) {
        return "";
    }
    std::size_t last = out.find_last_not_of("-_");
    return out.substr(first, last - first + 1);
}

domain::Result<std::string> Excel::Generate() const {
    if (cnf == nullptr) {
        return domain::Internal("summary workbook: no configuration");
    }
    const std::string name = fmt::format("{}-{}-{}.xlsx", FileSlug(bk.KodeBanksoal),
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
    for (auto st : {WriteBank(sh, *this), WriteStatistics(sh, sm), WriteHeader(sh)}) {
        if (!st) {
            return st.error();
        }
    }
    const domain::SoalSummary none{};
    int i = 0;
    for (const auto& q : sol) {
        auto found = sol_s.find(q.Id);
        if (auto st = WriteQuestion(sh, ++i, q, found == sol_s.end() ? none : found->second); !st) {
            return st.error();
        }
    }
    auto file = w.Close();
    if (!file) {
        return file.error();
    }
    const std::string relative = std::string(kFolder) + "/" + name;
    if (auto st = Publish(*file, fs::path(cnf->Storage.Path) / relative); !st) {
        return st.error();
    }
    return relative;
}

}  // namespace collection::banksoal_summary
