#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "dto/auth.hpp"
#include "dto/pagination.hpp"

namespace dto {

// Body of the manual roster add.
struct SesiScheduleReq {
    int sesi = 0;
    std::string jadwal_id;
    std::vector<std::string> no_ujian;
};
BOOST_DESCRIBE_STRUCT(SesiScheduleReq, (), (sesi, jadwal_id, no_ujian))

// The roster list filter; both conditions always apply.
struct QuerySesiSchedule {
    PaginationReq page;
    std::string JadwalId;
    int Sesi = 0;
};

struct SesiScheduleData {
    std::string id;
    int sesi = 0;
    std::string jadwal_id;
    PesertaData peserta;
};
BOOST_DESCRIBE_STRUCT(SesiScheduleData, (), (id, sesi, jadwal_id, peserta))

}  // namespace dto
