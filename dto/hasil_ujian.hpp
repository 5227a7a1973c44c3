#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "dto/auth.hpp"
#include "dto/banksoal.hpp"
#include "dto/jurusan.hpp"
#include "dto/pagination.hpp"

namespace dto {

// The result list filter, from query keys; an empty value does not filter.
struct QueryHasilUjian {
    PaginationReq page;
    std::string JadwalId;
    std::vector<std::string> JurusanIds;
    std::vector<std::string> GroupIds;
    std::string ExcelType;  // the workbook layout; lists ignore it
};

// The four counters of one question type in a result row.
struct HasilUjianCodeData {
    std::int64_t correct = 0, wrong = 0;
    double point = 0;
    std::int64_t void_ = 0;
};

// A result as the staff list and the preview show it. Its keys run past what
// one description holds: the per-type counters are written flat as
// codeNN_correct, codeNN_wrong, codeNN_point and codeNN_void, type 01 first.
struct HasilUjianData {
    std::string id;
    PesertaData peserta;
    JurusanData jurusan;
    BanksoalShort banksoal;
    double check_point_max = 0, check_point = 0, check_point_auto = 0, check_point_manual = 0;
    std::array<HasilUjianCodeData, 16> codes{};  // index type - 1
    std::string duration;
};
void WriteValue(std::string& out, const HasilUjianData& v);

// One answer of the previewed attempt.
struct JawabanPesertaData {
    std::string id, banksoal_id, soal_id, peserta_id, jadwal_id;
    std::string jawab;  // "" when none is stored
    bool answered = false, checked = false;
    double point = 0;
    bool ragu_ragu = false, is_correct = false;
};
BOOST_DESCRIBE_STRUCT(JawabanPesertaData,
                      (),
                      (id,
                       banksoal_id,
                       soal_id,
                       peserta_id,
                       jadwal_id,
                       jawab,
                       answered,
                       checked,
                       point,
                       ragu_ragu,
                       is_correct))

struct HasilUjianPreviewData {
    HasilUjianData resume;
    std::vector<JawabanPesertaData> answers;
};
BOOST_DESCRIBE_STRUCT(HasilUjianPreviewData, (), (resume, answers))

// One of a participant's own results.
struct HasilUjianShort {
    std::string id;
    std::string ujian;  // the schedule's alias
    double check_point = 0;
};
BOOST_DESCRIBE_STRUCT(HasilUjianShort, (), (id, ujian, check_point))

}  // namespace dto
