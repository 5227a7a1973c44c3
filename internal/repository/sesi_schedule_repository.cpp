#include "internal/repository/sesi_schedule_repository.hpp"

#include <cmath>

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Exec;
using domain::Result;
using domain::SesiJadwal;
using domain::SesiSchedule;
using domain::Status;

const component::Table<SesiSchedule> kRoster("sesi_schedules");
const component::Table<SesiJadwal> kJadwals("jadwals");

class sesiScheduleRepository final : public domain::SesiScheduleRepository,
                                     SimpleRows<SesiSchedule> {
public:
    explicit sesiScheduleRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kRoster) {}

    Result<std::vector<SesiSchedule>> Find(Exec db) override {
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
        static const std::string sql =
            kRoster.Select("WHERE jadwal_id = $1 AND student_id = $2 LIMIT 1");
        return One(db, sql, {jadwal_id, student_id});
    }

    Result<std::vector<SesiSchedule>> FindByStudentsAndJadwals(
        Exec db,
        const std::vector<std::string>& student_ids,
        const std::vector<std::string>& jadwal_ids) override {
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
        static const std::string rows_sql = kRoster.Select(
            "WHERE jadwal_id = $1 AND sesi = $2::integer ORDER BY created_at DESC, id DESC "
            "LIMIT $3::bigint OFFSET $4::bigint");
        static const std::string count_sql =
            "SELECT count(*) FROM sesi_schedules WHERE jadwal_id = $1 AND sesi = $2::integer";
        // Numbers below 1 read as the first page and the default size.
        const std::int64_t page = q.page.page < 1 ? 1 : q.page.page;
        const std::int64_t per_page = q.page.perPage < 1 ? 35 : q.page.perPage;
        const std::int64_t offset = (page - 1) * per_page;
        return Run(db, [&](component::Db& w) -> Result<dto::Pagination<SesiSchedule>> {
            dto::Pagination<SesiSchedule> out;
            out.data = kRoster.All(w.exec_params(rows_sql, q.JadwalId, q.Sesi, per_page, offset));
            out.total = w.exec_params(count_sql, q.JadwalId, q.Sesi)[0][0].as<std::int64_t>();
            out.per_page = static_cast<int>(per_page);
            out.current_page = static_cast<int>(page);
            out.last_page = static_cast<int>(
                std::ceil(static_cast<double>(out.total) / static_cast<double>(per_page)));
            out.from = offset + 1;
            out.to = static_cast<std::int64_t>(out.data.size());
            return out;
        });
    }

    Status Save(Exec db, const std::vector<SesiSchedule>& list) override {
        return SaveRows(db, list);
    }

    Status DeleteById(Exec db, const std::string& id) override {
        return Exec1(db, "DELETE FROM sesi_schedules WHERE id = $1", {id});
    }

    Status DeleteByJadwal(Exec db, const std::string& jadwal_id) override {
        return Exec1(db, "DELETE FROM sesi_schedules WHERE jadwal_id = $1", {jadwal_id});
    }

    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM sesi_schedules", {}); }

    Result<SesiJadwal> FindJadwal(Exec db, const std::string& id) override {
        static const std::string sql = kJadwals.Select("WHERE id = $1 LIMIT 1");
        return Run(db, [&](component::Db& w) -> Result<SesiJadwal> {
            return kJadwals.First(component::Query(w, sql, {id}));
        });
    }

    Result<std::vector<SesiJadwal>> FindJadwals(Exec db,
                                                const std::vector<std::string>& ids) override {
        if (ids.empty()) {
            return std::vector<SesiJadwal>{};
        }
        static const std::string sql = kJadwals.Select("WHERE id = ANY($1::text[])");
        return Run(db, [&](component::Db& w) -> Result<std::vector<SesiJadwal>> {
            return kJadwals.All(component::Query(w, sql, {component::TextArray(ids)}));
        });
    }

    Result<std::vector<std::string>> FindJadwalPesertaIds(Exec db,
                                                          const std::string& jadwal_id) override {
        return Run(db, [&](component::Db& w) -> Result<std::vector<std::string>> {
            auto res = w.exec_params(
                "SELECT DISTINCT peserta_id FROM jadwals_peserta WHERE jadwal_id = $1", jadwal_id);
            std::vector<std::string> out;
            out.reserve(res.size());
            for (const auto& row : res) {
                out.push_back(row[0].as<std::string>());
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
