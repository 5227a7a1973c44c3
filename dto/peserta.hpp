#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "dto/pagination.hpp"

namespace dto {

// The participant filter of the participant lists; built from query
// parameters, never JSON. An empty text or list leaves its filter out.
struct QueryPeserta {
    PaginationReq page;
    std::vector<std::string> Id;
    std::string NoUjian;  // part of the exam number
    bool FilterLogin = false;
    std::vector<std::string> JurusanId;
    std::vector<std::string> AgamaId;
    std::vector<std::string> GroupId;
    std::string RoomId;
    std::string EventId;
    int Status = -1;  // below 0: every status
    int Sesi = 0;     // 0 or less: no session filter
};

// One row of the full participant list.
struct PesertaDetailData {
    std::string id;
    std::int64_t sesi = 0;
    std::string no_ujian;
    std::string agama_id;
    std::string agama_name;
    std::string jurusan_id;
    std::string jurusan_name;
    std::string nama;
    std::string password;
    std::int64_t status = 0;
    std::string block_reason;
    std::string block_time;  // local "2006-01-02 15:04:05", "" when never blocked
    bool antiblock = false;
    std::string ava;  // public address, "" without a photo
};
BOOST_DESCRIBE_STRUCT(PesertaDetailData,
                      (),
                      (id,
                       sesi,
                       no_ujian,
                       agama_id,
                       agama_name,
                       jurusan_id,
                       jurusan_name,
                       nama,
                       password,
                       status,
                       block_reason,
                       block_time,
                       antiblock,
                       ava))

}  // namespace dto
