/*
 * Builds pieces of SQL for finding a running attempt and timing it; nothing is run here. The
 * arguments are SQL expressions such as $1 or a column name, pasted in as they stand, so callers
 * bind the values themselves.
 */
#include "internal/repository/running_attempt.hpp"

#include <fmt/format.h>

#include "domain/siswa_ujian.hpp"
#include "internal/component/rows.hpp"

namespace repository {

namespace {

// The start time in the form the server writes it; another leaves the clock
// to the caller.
constexpr const char* kStartForm = "'^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$'";

}  // namespace

std::string ActiveLatestOf(std::string_view peserta, std::string_view from, std::string_view to) {
    static const component::Table<domain::SiswaUjian> attempts("siswa_ujians");
    return fmt::format(
        "SELECT {} FROM siswa_ujians su JOIN jadwals j ON su.jadwal_id = j.id"
        " WHERE j.status_ujian = 1 AND su.peserta_id = {} AND su.status_ujian = 1"
        " AND su.created_at >= {} AND su.created_at < {}"
        " ORDER BY su.updated_at DESC LIMIT 1",
        attempts.Columns("su"), peserta, from, to);
}

// Must follow a FROM that names the attempt a. The CASE keeps a start time of another form away
// from the cast, which would fail the statement, and leaves secs NULL. From 08:00:00 to 08:01:30
// secs is 90.
std::string StartSeconds(std::string_view now_local) {
    return std::string(" CROSS JOIN LATERAL (SELECT CASE WHEN a.mulai_ujian_shadow ~ ") +
           kStartForm + " THEN extract(epoch FROM " + std::string(now_local) +
           "::timestamp - a.mulai_ujian_shadow::timestamp) END AS secs) e";
}

}  // namespace repository
