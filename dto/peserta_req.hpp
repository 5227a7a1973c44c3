#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "internal/base/types.hpp"

namespace dto {

// Body of participant create and edit; id comes from the path on edit.
struct CreatePesertaReq {
    std::string id;
    int sesi = 0;
    std::string no_ujian;
    std::string agama_id;
    std::string jurusan_id;
    std::string nama;
    std::string password;
    int status = 0;  // 1 active, 0 blocked
    std::string block_reason;
    bool antiblock = false;
    std::string ava;  // a data URL, "DELETED", or empty
};
BOOST_DESCRIBE_STRUCT(
    CreatePesertaReq,
    (),
    (sesi, no_ujian, agama_id, jurusan_id, nama, password, status, block_reason, antiblock, ava))
inline constexpr base::Rule kCreatePesertaReqRules[] = {
    {"sesi", "required"},       {"no_ujian", "required"}, {"agama_id", "required"},
    {"jurusan_id", "required"}, {"nama", "required"},     {"password", "required"},
};

// Body of activation: the participants' ids.
struct IdsReq {
    std::vector<std::string> ids;
};
BOOST_DESCRIBE_STRUCT(IdsReq, (), (ids))

// Body of blocking: the participants' ids and why they are blocked.
struct BlockReq {
    std::vector<std::string> ids;
    std::string reason;
};
BOOST_DESCRIBE_STRUCT(BlockReq, (), (ids, reason))

}  // namespace dto
