#pragma once

#include <span>
#include <string>

#include "domain/error.hpp"
#include "internal/util/validator.hpp"

namespace boost::json {
class value;
}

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

    static std::span<const util::FieldRule<CreatePesertaReq>> Rules();
};

inline std::span<const util::FieldRule<CreatePesertaReq>> CreatePesertaReq::Rules() {
    using R = CreatePesertaReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member  record field  rules
        {"sesi", "Sesi", "required", util::Field<&R::sesi>},
        {"no_ujian", "NoUjian", "required", util::Field<&R::no_ujian>},
        {"agama_id", "AgamaId", "required", util::Field<&R::agama_id>},
        {"jurusan_id", "JurusanId", "required", util::Field<&R::jurusan_id>},
        {"nama", "Nama", "required", util::Field<&R::nama>},
        {"password", "Password", "required", util::Field<&R::password>},
    };
    return kRules;
}

domain::Status ReadJson(const boost::json::value& v, CreatePesertaReq& out);

}  // namespace dto
