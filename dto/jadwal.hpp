/*
 * Holds the records that schedule queries and replies are made of. The query structs are plain
 * carriers without a description, while the reply structs are described so that generic code can
 * walk their members by name. A member left out of a description stays invisible to such code, so
 * a new reply field has to be added in both places.
 */
#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dto/auth.hpp"
#include "dto/banksoal.hpp"
#include "dto/group.hpp"
#include "dto/jadwal_req.hpp"

namespace dto {

// The filter of the schedule list; handlers fill it. Status -1 is any state.
struct QueryJadwal {
    std::string StartDate, EndDate;
    // -1 and not 0, because 0 is itself a status that can be filtered on.
    int Status = -1;
    std::string CreatedBy;
};

// The short form that an exam event's view nests in its schedules list.
struct JadwalShort {
    std::string id, alias, tanggal;
};
BOOST_DESCRIBE_STRUCT(JadwalShort, (), (id, alias, tanggal))

// A row of the schedule list. lama is in seconds, as stored.
struct JadwalData {
    std::string id, alias, tanggal, mulai;
    int lama = 0;
    int status = 0;
    int sesi = 0;
    int transition_time = 0;
    std::string event_id, event_name;
    std::vector<BanksoalShort> banksoal;
    std::vector<GroupData> group;
    int min_test = 0;
    // The same type the create body is read into, so a new setting shows up in both the request
    // and this row.
    JadwalSetting setting;
    std::optional<std::vector<std::string>> mulai_sesi;  // null when none was given
    bool view_result = false;
    std::string participant, author, author_name;
};
// Members are walked in the order given here, not in that of the struct: view_result comes before
// mulai_sesi.
BOOST_DESCRIBE_STRUCT(JadwalData,
                      (),
                      (id,
                       alias,
                       tanggal,
                       mulai,
                       lama,
                       status,
                       sesi,
                       transition_time,
                       event_id,
                       event_name,
                       banksoal,
                       group,
                       min_test,
                       setting,
                       view_result,
                       mulai_sesi,
                       participant,
                       author,
                       author_name))

struct JadwalInqSpecificData {
    std::string inquiry_key;
    int total_data = 0;
};
BOOST_DESCRIBE_STRUCT(JadwalInqSpecificData, (), (inquiry_key, total_data))

struct ParticipantNDoneData {
    std::vector<PesertaData> peserta;
    std::string inquiry_key;
};
BOOST_DESCRIBE_STRUCT(ParticipantNDoneData, (), (peserta, inquiry_key))

// id is the jadwals_peserta row.
struct JadwalPesertaMasterData {
    std::string id;
    PesertaData peserta;
};
BOOST_DESCRIBE_STRUCT(JadwalPesertaMasterData, (), (id, peserta))

struct QueryJadwalPeserta {
    std::string JadwalId;
};

}  // namespace dto
