#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>

namespace dto {

// One schedule of a participant's exam list of today.
struct JadwalPesertaData {
    std::string id;
    bool active = false;  // the participant holds an unfinished attempt of today
    std::string alias, tanggal, mulai;
    bool token = false;        // enrolment needs the exam token
    bool allow = false;        // enrolment may be offered now
    std::int64_t status = -1;  // the attempt's status when active, else -1
};
BOOST_DESCRIBE_STRUCT(JadwalPesertaData,
                      (),
                      (id, active, alias, tanggal, mulai, token, allow, status))

// Body of enrolment; nothing validates it: an unknown schedule fails later.
struct EnrollReq {
    std::string jadwal_id, token;
};
BOOST_DESCRIBE_STRUCT(EnrollReq, (), (jadwal_id, token))

struct InquiryData {
    std::string alias, tanggal, waktu;
    std::int64_t durasi = 0;  // seconds
    std::int64_t status = 0;
    bool can_start = false;
};
BOOST_DESCRIBE_STRUCT(InquiryData, (), (alias, tanggal, waktu, durasi, status, can_start))

}  // namespace dto
