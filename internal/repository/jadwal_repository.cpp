/*
 * Keeps exam schedules in jadwals and their participants in jadwals_peserta, with one repository
 * class for each table. Most methods just pair an SQL text with a helper of SimpleRows, which runs
 * it on the caller's executor; the table objects supply the SELECT texts. Fixed texts are built
 * once in function statics, while Find puts its text together on each call. FindRosterStudentIds
 * stands apart, as it reads a third table, sesi_schedules, and returns plain ids.
 */
#include "internal/repository/jadwal_repository.hpp"

#include "internal/component/page.hpp"
#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using component::Db;
using domain::Exec;
using domain::Jadwal;
using domain::JadwalPeserta;
using domain::Result;
using domain::Status;

const component::Table<Jadwal> kJadwals("jadwals");
const component::Table<JadwalPeserta> kJadwalPesertas("jadwals_peserta");

// SimpleRows is a private base, so its helpers serve the methods here but cannot be called through
// the repository.
class jadwalRepository final : public domain::JadwalRepository, SimpleRows<Jadwal> {
public:
    explicit jadwalRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kJadwals) {}

    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM jadwals", {}); }

    Status DeleteById(Exec db, const std::string& id) override {
        return Exec1(db, "DELETE FROM jadwals WHERE id = $1", {id});
    }

    Result<std::vector<Jadwal>> Find(Exec db, const dto::QueryJadwal& q) override {
        // The set of conditions changes from call to call, so this text cannot be a static like
        // those of the other finders.
        component::Where where;
        where.AndGiven("created_by = $?", q.CreatedBy);
        // Zero is a status one can filter on, so a negative number has to mean no filter: 0 adds
        // the condition, -1 leaves it out.
        if (q.Status >= 0) {
            where.And("status_ujian = $?", q.Status);
        }
        where.AndGiven("tanggal >= $?", q.StartDate);
        where.AndGiven("tanggal <= $?", q.EndDate);
        // Text and values must come from the same Where, or the placeholders and the values bound
        // to them no longer match.
        return Many(db, kJadwals.Select("") + where.Text() + " ORDER BY created_at DESC",
                    where.Values());
    }

    Result<std::vector<Jadwal>> FindActive(Exec db) override {
        static const std::string sql =
            kJadwals.Select("WHERE status_ujian = $1 ORDER BY created_at DESC");
        // Active means a status_ujian of 1, fixed here, whereas Find takes the status from its
        // caller.
        return Many(db, sql, {std::string("1")});
    }

    Result<std::vector<Jadwal>> FindByEventIds(Exec db,
                                               const std::vector<std::string>& ids) override {
        // The ids travel as one array parameter, so the text is the same for one id or a hundred.
        // Without an ORDER BY the rows come in no set order, and an event id given twice does not
        // repeat its schedules.
        static const std::string sql = kJadwals.Select("WHERE event_id = ANY($1::text[])");
        return ListBy(db, sql, ids);
    }

    Result<Jadwal> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kJadwals.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, {id});
    }

    Result<Jadwal> FindByIdForUpdate(Exec db, const std::string& id) override {
        // FOR UPDATE holds the row until the transaction ends, so the call is of use only inside
        // the transaction that goes on to change the schedule.
        static const std::string sql = kJadwals.Select("WHERE id = $1 LIMIT 1 FOR UPDATE");
        return One(db, sql, {id});
    }

    Result<std::vector<Jadwal>> FindByIds(Exec db, const std::vector<std::string>& ids) override {
        static const std::string sql = kJadwals.Select("WHERE id = ANY($1::text[])");
        return ListBy(db, sql, ids);
    }

    Result<std::vector<Jadwal>> FindByIdsAndEventId(Exec db,
                                                    const std::vector<std::string>& ids,
                                                    const std::string& event_id) override {
        static const std::string sql =
            kJadwals.Select("WHERE id = ANY($1::text[]) AND event_id = $2");
        // This query binds a second value besides the list, so it goes through Many and answers an
        // empty list itself, without asking the database.
        if (ids.empty()) {
            return std::vector<Jadwal>{};
        }
        return Many(db, sql, {component::TextArray(ids), event_id});
    }

    // A single schedule is saved as a list of one, by the same helper that SaveAll below uses for
    // many.
    Status Save(Exec db, const Jadwal& j) override { return SaveRows(db, {j}); }

    Status Update(Exec db, const Jadwal& j) override { return UpdateRow(db, j); }

    Result<std::vector<std::string>> FindRosterStudentIds(Exec db, const std::string& id) override {
        return Run(db, [&](Db& w) -> Result<std::vector<std::string>> {
            // DISTINCT because a student with several rows in sesi_schedules for this schedule
            // must be listed once; the ids come in no set order.
            auto res = w.ExecParams(
                "SELECT DISTINCT student_id FROM sesi_schedules WHERE jadwal_id = $1", id);
            std::vector<std::string> out;
            out.reserve(res.size());
            for (const auto& row : res) {
                // Each id is copied into its own string, since res is gone once the lambda
                // returns.
                out.emplace_back(row[0].CStr(), row[0].Size());
            }
            return out;
        });
    }
};

class jadwalPesertaRepository final : public domain::JadwalPesertaRepository,
                                      SimpleRows<JadwalPeserta> {
public:
    explicit jadwalPesertaRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kJadwalPesertas) {}

    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM jadwals_peserta", {}); }

    Status DeleteByIds(Exec db, const std::vector<std::string>& ids) override {
        // Ids that have no row are passed over, so a list that is partly out of date still deletes
        // the rest.
        return ExecList(db, "DELETE FROM jadwals_peserta WHERE id = ANY($1::text[])", ids);
    }

    Result<JadwalPeserta> FindByJadwalAndPeserta(Exec db,
                                                 const std::string& jadwal_id,
                                                 const std::string& peserta_id) override {
        static const std::string sql =
            kJadwalPesertas.Select("WHERE jadwal_id = $1 AND peserta_id = $2 LIMIT 1");
        return One(db, sql, {jadwal_id, peserta_id});
    }

    Result<std::vector<JadwalPeserta>> FindByJadwalIds(
        Exec db, const std::vector<std::string>& ids) override {
        static const std::string sql = kJadwalPesertas.Select("WHERE jadwal_id = ANY($1::text[])");
        return ListBy(db, sql, ids);
    }

    Result<std::vector<JadwalPeserta>> FindByIds(Exec db,
                                                 const std::vector<std::string>& ids) override {
        static const std::string sql = kJadwalPesertas.Select("WHERE id = ANY($1::text[])");
        return ListBy(db, sql, ids);
    }

    Status SaveAll(Exec db, const std::vector<JadwalPeserta>& list) override {
        return SaveRows(db, list);
    }
};

}  // namespace

std::unique_ptr<domain::JadwalRepository> NewJadwal(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<jadwalRepository>(std::move(pool));
}

std::unique_ptr<domain::JadwalPesertaRepository> NewJadwalPeserta(
    std::shared_ptr<component::Pool> pool) {
    return std::make_unique<jadwalPesertaRepository>(std::move(pool));
}

}  // namespace repository
