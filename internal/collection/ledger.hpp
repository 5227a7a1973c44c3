#pragma once

// The grade ledger's two workbooks: one row per result ("Ledger siswa") or
// one row per participant with a column per schedule and bank ("Ledger
// peserta"). Each is written whole into a private file first and only then
// moved under the storage folder, so a failed write leaves nothing there.

#include <string>
#include <vector>

#include "domain/error.hpp"
#include "domain/event.hpp"
#include "domain/group.hpp"
#include "domain/jurusan.hpp"
#include "dto/ledger_peserta.hpp"

namespace collection::ledger {

class Excel {
public:
    // The columns are sorted by the schedule's creation time; columns of one
    // schedule keep the order they came in.
    Excel(std::string storage_root,
          std::vector<dto::LedgerPesertaData> rows,
          std::vector<dto::LedgerJadwalData> columns,
          domain::Event event,
          std::vector<domain::Jurusan> jurusans,
          std::vector<domain::Group> groups);

    // Each answers the workbook's path below the storage root:
    // excel-output/ledger-student-<ns>-<uuid>.xlsx.
    domain::Result<std::string> Generate() const;
    domain::Result<std::string> GenerateZurozivir() const;

private:
    std::string storage_root_;
    std::vector<dto::LedgerPesertaData> rows_;
    std::vector<dto::LedgerJadwalData> columns_;
    domain::Event event_;
    std::vector<domain::Jurusan> jurusans_;
    std::vector<domain::Group> groups_;
};

// A result's points as " 7/100": (auto + manual) over the maximum, each
// rounded half to even and padded to two characters.
std::string PointText(double point_auto, double point_manual, double point_max);

}  // namespace collection::ledger
