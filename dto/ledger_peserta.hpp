#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "dto/auth.hpp"

namespace dto {

// One result in a ledger row.
struct HasilUjianLedgerData {
    std::string id, jadwal_id;
    std::string banksoal_id;  // "" when the bank is gone
    std::string banksoal_code;
    std::string matpel_name;  // "" when the bank names no subject or it has no name
    std::string matpel_code;
    std::string jadwal_alias;
    double check_point_max = 0, check_point = 0, check_point_auto = 0, check_point_manual = 0;
};
BOOST_DESCRIBE_STRUCT(HasilUjianLedgerData,
                      (),
                      (id,
                       jadwal_id,
                       banksoal_id,
                       banksoal_code,
                       matpel_name,
                       matpel_code,
                       jadwal_alias,
                       check_point_max,
                       check_point,
                       check_point_auto,
                       check_point_manual))

// One participant and every result they have in the ledger's schedules.
struct LedgerPesertaData {
    PesertaData peserta;
    std::vector<HasilUjianLedgerData> results;
};
BOOST_DESCRIBE_STRUCT(LedgerPesertaData, (), (peserta, results))

// One column of the per-participant workbook: a schedule and bank pair.
struct LedgerJadwalData {
    std::string jadwal_id, banksoal_id, matpel_name, matpel_code, jadwal_alias, banksoal_code;
    std::int64_t order = 0;  // the schedule's created_at in ns since 1970 UTC
};
BOOST_DESCRIBE_STRUCT(
    LedgerJadwalData,
    (),
    (jadwal_id, banksoal_id, matpel_name, matpel_code, jadwal_alias, banksoal_code, order))

}  // namespace dto
