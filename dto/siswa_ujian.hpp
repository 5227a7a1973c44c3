#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "dto/auth.hpp"
#include "dto/pagination.hpp"

namespace dto {

// The operator's attempt list of one schedule. GroupId already holds the
// sub-groups the caller added; Status below 0 is every state.
struct QuerySiswaUjian {
    PaginationReq page;
    std::string JadwalId;
    std::vector<std::string> GroupId;
    std::string Peserta;  // part of an exam number
    int Status = -1;
};

// One attempt as operators see it; the times are "" when unset.
struct SiswaUjianData {
    std::string id, mulai_ujian, mulai_ujian_shadow, selesai_ujian;
    std::int64_t sisa_waktu = 0;
    std::int64_t status_ujian = 0;
    PesertaData peserta;
};
BOOST_DESCRIBE_STRUCT(
    SiswaUjianData,
    (),
    (id, mulai_ujian, mulai_ujian_shadow, selesai_ujian, sisa_waktu, status_ujian, peserta))

}  // namespace dto
