/*
 * Serves the sesi_schedules table, which places students in a session of a schedule, and reads the
 * jadwals and jadwals_peserta tables beside it. Statements on the roster go through the helpers of
 * SimpleRows, which are tied to kRoster. Reads of the other two tables call Run themselves and map
 * their own rows. Paging is left to component::ReadPage, and the writes touch the roster alone.
 */
#include "internal/repository/sesi_schedule_repository.hpp"

#include "internal/component/page.hpp"
#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Exec;
using domain::Result;
using domain::SesiJadwal;
using domain::SesiSchedule;
using domain::Status;

const component::Table<SesiSchedule> kRoster("sesi_schedules");
// A second description, as SesiJadwal is a record of its own: the helpers of SimpleRows return
// SesiSchedule and cannot read it.
const component::Table<SesiJadwal> kSesiJadwals("jadwals");

class sesiScheduleRepository final : public domain::SesiScheduleRepository,
                                     SimpleRows<SesiSchedule> {
public:
    explicit sesiScheduleRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kRoster) {}

    Result<std::vector<SesiSchedule>> Find(Exec db) override {
        // An empty tail: the whole table, in no set order.
        static const std::string sql = kRoster.Select("");
        return All(db, sql);
    }

    Result<SesiSchedule> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kRoster.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, {id});
    }

    Result<std::vector<SesiSchedule>> FindByJadwalId(Exec db,
                                                     const std::string& jadwal_id) override {
        static const std::string sql = kRoster.Select("WHERE jadwal_id = $1");
        return Many(db, sql, {jadwal_id});
    }

    Result<SesiSchedule> FindByJadwalAndStudent(Exec db,
                                                const std::string& jadwal_id,
                                                const std::string& student_id) override {
        // LIMIT 1 without an ORDER BY: if a student had several rows for one schedule, which of
        // them comes back would be up to the database.
        static const std::string sql =
            kRoster.Select("WHERE jadwal_id = $1 AND student_id = $2 LIMIT 1");
        return One(db, sql, {jadwal_id, student_id});
    }

    // Gives the rows of any listed student in any listed schedule, not pairs by position: students
    // {s1, s2} with schedules {j1} can match both s1 and s2 in j1. Rows without created_at come
    // first and equal times are settled by id, so in a map filled in this order a dated row wins
    // over an undated one, and the greater id wins a tie.
    Result<std::vector<SesiSchedule>> FindByStudentsAndJadwals(
        Exec db,
        const std::vector<std::string>& student_ids,
        const std::vector<std::string>& jadwal_ids) override {
        // One empty list is enough to rule out a match, as both conditions must hold.
        if (student_ids.empty() || jadwal_ids.empty()) {
            return std::vector<SesiSchedule>{};
        }
        // Ordered so that "a later row replaces an earlier one" is the same
        // on every read.
        static const std::string sql = kRoster.Select(
            "WHERE student_id = ANY($1::text[]) AND jadwal_id = ANY($2::text[]) "
            "ORDER BY created_at ASC NULLS FIRST, id ASC");
        return Many(db, sql, {component::TextArray(student_ids), component::TextArray(jadwal_ids)});
    }

    Result<dto::Pagination<SesiSchedule>> Paginate(Exec db,
                                                   const dto::QuerySesiSchedule& q) override {
        // The id breaks ties between rows of the same created_at; without it such rows could
        // change places between two reads, and one could show on two pages or on none.
        static const auto list = component::Paged(kRoster, "ORDER BY created_at DESC, id DESC");
        component::Where where;
        where.And("jadwal_id = $? AND sesi = $?::integer", q.JadwalId, q.Sesi);
        return component::ReadPage(*pool_, db, list, where, q.page);
    }

    Status Save(Exec db, const std::vector<SesiSchedule>& list) override {
        // Insert only: a placement that changes has to be deleted first, as this class has no
        // update.
        return SaveRows(db, list);
    }

    Status DeleteById(Exec db, const std::string& id) override {
        // Exec1 does not report how many rows went, so an id that is not there gives Ok too. The
        // same holds for the two deletes below.
        return Exec1(db, "DELETE FROM sesi_schedules WHERE id = $1", {id});
    }

    Status DeleteByJadwal(Exec db, const std::string& jadwal_id) override {
        return Exec1(db, "DELETE FROM sesi_schedules WHERE jadwal_id = $1", {jadwal_id});
    }

    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM sesi_schedules", {}); }

    Result<SesiJadwal> FindJadwal(Exec db, const std::string& id) override {
        static const std::string sql = kSesiJadwals.Select("WHERE id = $1 LIMIT 1");
        // Run directly, since One would map the row through kRoster.
        return Run(db, [&](component::Db& w) -> Result<SesiJadwal> {
            return kSesiJadwals.First(component::Query(w, sql, {id}));
        });
    }

    Result<std::vector<SesiJadwal>> FindJadwals(Exec db,
                                                const std::vector<std::string>& ids) override {
        // Answers without a statement, as ListBy does for the roster.
        if (ids.empty()) {
            return std::vector<SesiJadwal>{};
        }
        // Schedules come in no set order, and ids without a row are left out: the result may be
        // shorter than ids.
        static const std::string sql = kSesiJadwals.Select("WHERE id = ANY($1::text[])");
        return Run(db, [&](component::Db& w) -> Result<std::vector<SesiJadwal>> {
            return kSesiJadwals.All(component::Query(w, sql, {component::TextArray(ids)}));
        });
    }

    Result<std::vector<std::string>> FindJadwalPesertaIds(Exec db,
                                                          const std::string& jadwal_id) override {
        return Run(db, [&](component::Db& w) -> Result<std::vector<std::string>> {
            // DISTINCT gives a participant once even if the table names them several times for
            // this schedule. With no ORDER BY, the order is open.
            auto res = w.ExecParams(
                "SELECT DISTINCT peserta_id FROM jadwals_peserta WHERE jadwal_id = $1", jadwal_id);
            std::vector<std::string> out;
            out.reserve(res.size());
            for (const auto& row : res) {
                // The statement selects a single column, so index 0 is the participant's id; a
                // column added before it would shift this.
                out.push_back(row[0].As<std::string>());
            }
            return out;
        });
    }
};

}  // namespace

std::unique_ptr<domain::SesiScheduleRepository> NewSesiSchedule(
    std::shared_ptr<component::Pool> pool) {
    return std::make_unique<sesiScheduleRepository>(std::move(pool));
}

}  // namespace repository
