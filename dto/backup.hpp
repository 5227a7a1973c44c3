#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>

namespace dto {

// One backup of the list route; filename is the archive's asset address.
struct BackupData {
    std::int64_t id = 0;
    std::string filename, version, detail, generated_date, bak_type, status;
};
BOOST_DESCRIBE_STRUCT(BackupData,
                      (),
                      (id, filename, version, detail, generated_date, bak_type, status))

// The row counts kept as a backup's detail ("baksoal_rows" is spelled so).
struct BackupGeneratedSize {
    std::int64_t jurusan_rows = 0, matpel_rows = 0, baksoal_rows = 0, soals_rows = 0,
                 jawaban_soals_rows = 0, pesertas_rows = 0, medias_rows = 0;
};
BOOST_DESCRIBE_STRUCT(BackupGeneratedSize,
                      (),
                      (jurusan_rows,
                       matpel_rows,
                       baksoal_rows,
                       soals_rows,
                       jawaban_soals_rows,
                       pesertas_rows,
                       medias_rows))

}  // namespace dto
