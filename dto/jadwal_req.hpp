#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/types.hpp"

namespace dto {

// The settings of a schedule (stored as JSON in jadwals.setting).
struct JadwalSetting {
    bool acak_opsi = false;
    bool acak_soal = false;
    bool token = false;
    bool allow_void = false;
};
BOOST_DESCRIBE_STRUCT(JadwalSetting, (), (acak_opsi, acak_soal, token, allow_void))

// Body of schedule create and change; id comes from the path on change. The
// bank list is optional so that "required" tells an absent list from [].
struct CreateJadwalReq {
    std::string id;
    std::string alias;
    std::string participant;  // "CP" or "SP", checked by the service
    std::optional<std::vector<std::string>> banksoal_id;
    std::string event_id;
    std::optional<std::vector<std::string>> group_id;
    int lama = 0;
    int min_test = 0;
    int transition_time = 0;
    JadwalSetting setting;
    std::string tanggal;
    bool view_result = false;
    std::string waktu;
    std::optional<std::vector<std::string>> mulai_sesi;
    std::string inquiry_key;
};
BOOST_DESCRIBE_STRUCT(CreateJadwalReq,
                      (),
                      (alias,
                       participant,
                       banksoal_id,
                       event_id,
                       group_id,
                       lama,
                       min_test,
                       transition_time,
                       setting,
                       tanggal,
                       view_result,
                       waktu,
                       mulai_sesi,
                       inquiry_key))
// "required" on the nested setting never fails; it is kept as the rule list
// has it.
inline constexpr base::Rule kCreateJadwalReqRules[] = {
    {"alias", "required"}, {"participant", "required"}, {"banksoal_id", "required,min=1"},
    {"lama", "required"},  {"setting", "required"},     {"tanggal", "required"},
    {"waktu", "required"},
};

// Body of schedule duplicate: here the id comes in the body.
struct DuplicateJadwalReq {
    std::string id;
    std::string inquiry_key;
};
BOOST_DESCRIBE_STRUCT(DuplicateJadwalReq, (), (id, inquiry_key))
inline constexpr base::Rule kDuplicateJadwalReqRules[] = {
    {"id", "required"},
    {"inquiry_key", "required"},
};

}  // namespace dto

namespace dto {

// Neither value is checked against the schedules or the users.
struct JadwalTransferReq {
    std::string id;
    std::string target;
};
BOOST_DESCRIBE_STRUCT(JadwalTransferReq, (), (id, target))

struct JadwalStatusReq {
    int status = 0;
};
BOOST_DESCRIBE_STRUCT(JadwalStatusReq, (), (status))

struct JadwalSesiReq {
    int sesi = 0;
};
BOOST_DESCRIBE_STRUCT(JadwalSesiReq, (), (sesi))

// Adds participants to a schedule's explicit list by exam number.
struct CreateJadwalPesertaReq {
    std::string jadwal_id;
    std::vector<std::string> no_ujian;
};
BOOST_DESCRIBE_STRUCT(CreateJadwalPesertaReq, (), (jadwal_id, no_ujian))

}  // namespace dto
