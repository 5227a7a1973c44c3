#pragma once

// The result workbooks of one schedule: one sheet per question bank, with the
// participants' rows under a shared frame, and three ways of filling the
// question part (the points of every answer, the labels chosen against the
// key, the points summed per competence item). Each call writes one new file
// under the storage folder's excel-output and returns its path relative to
// the storage root; on failure no file is left there.

#include <string>
#include <string_view>
#include <vector>

#include "domain/banksoal.hpp"
#include "domain/competence.hpp"
#include "domain/error.hpp"
#include "domain/group.hpp"
#include "domain/hasil_ujian.hpp"
#include "domain/jadwal.hpp"
#include "domain/jawaban_peserta.hpp"
#include "domain/jurusan.hpp"
#include "domain/peserta.hpp"
#include "domain/soal.hpp"

namespace config {
struct Config;
}

namespace collection::hasil_ujian {

// The folder below the storage root that every workbook is written to.
inline constexpr std::string_view kOutputFolder = "excel-output";

// Everything one workbook shows; the results all of one schedule.
struct Excel {
    std::vector<domain::HasilUjian> hu;      // ordered by the participants' exam numbers
    std::vector<domain::Peserta> pse;        // the participants of hu
    std::vector<domain::JawabanPeserta> pj;  // their answers in this schedule
    std::vector<domain::Soal> pso;           // by type, then oldest first
    std::vector<domain::Banksoal> bks;
    std::vector<domain::JawabanSoal> js;  // oldest first
    domain::Jadwal jd;
    std::vector<domain::CompetenceItem> cmp;
    std::vector<domain::Jurusan> jrp;  // the filter's majors; empty for all
    std::vector<domain::Group> grp;    // the filter's groups; empty for all
    const config::Config* cnf = nullptr;
};

// Orders hu by exam number as bytes, a result without its participant first.
Excel NewExcel(std::vector<domain::HasilUjian> hu,
               std::vector<domain::Peserta> pse,
               std::vector<domain::JawabanPeserta> pj,
               std::vector<domain::Soal> pso,
               std::vector<domain::Banksoal> bks,
               std::vector<domain::JawabanSoal> js,
               domain::Jadwal jd,
               std::vector<domain::CompetenceItem> cmp,
               std::vector<domain::Jurusan> jrp,
               std::vector<domain::Group> grp,
               const config::Config* cnf);

const std::string& GetBanksoalId(const domain::HasilUjian& v);

// The points of every answer, filled by correctness.
domain::Result<std::string> GenerateExcel(const Excel& e);
// The option labels of the key and of each participant's choice.
domain::Result<std::string> GenerateExcelVelvet(const Excel& e);
// The points per competence item; refuses a bank without competence items.
domain::Result<std::string> GenerateExcelMatcha(const Excel& e);

}  // namespace collection::hasil_ujian
