#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/pagination.hpp"
#include "dto/sesi_schedule.hpp"
#include "internal/base/types.hpp"

namespace domain {

// The session of one participant in one schedule.
struct SesiSchedule {
    std::string Id, JadwalId;
    int Sesi = 0;
    std::string StudentId;
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(SesiSchedule, (), (Id, JadwalId, Sesi, StudentId, CreatedAt, UpdatedAt))

// The columns of a schedule that roster writes need: who it is meant for and
// who created it.
struct SesiJadwal {
    std::string Id, BanksoalId;
    std::optional<std::string> GroupIds;
    std::string Participant, CreatedBy;
};
BOOST_DESCRIBE_STRUCT(SesiJadwal, (), (Id, BanksoalId, GroupIds, Participant, CreatedBy))

class SesiScheduleRepository {
public:
    virtual ~SesiScheduleRepository() = default;
    virtual Result<std::vector<SesiSchedule>> Find(Exec db) = 0;
    // Single-row reads answer the empty record (Id "") when nothing matches.
    virtual Result<SesiSchedule> FindById(Exec db, const std::string& id) = 0;
    virtual Result<std::vector<SesiSchedule>> FindByJadwalId(Exec db,
                                                             const std::string& jadwal_id) = 0;
    virtual Result<SesiSchedule> FindByJadwalAndStudent(Exec db,
                                                        const std::string& jadwal_id,
                                                        const std::string& student_id) = 0;
    virtual Result<std::vector<SesiSchedule>> FindByStudentsAndJadwals(
        Exec db,
        const std::vector<std::string>& student_ids,
        const std::vector<std::string>& jadwal_ids) = 0;
    // Newest first; from is the offset + 1, to the number of rows on the page.
    virtual Result<dto::Pagination<SesiSchedule>> Paginate(Exec db,
                                                           const dto::QuerySesiSchedule& q) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status Save(Exec db, const std::vector<SesiSchedule>& list) = 0;
    virtual Status DeleteById(Exec db, const std::string& id) = 0;
    virtual Status DeleteByJadwal(Exec db, const std::string& jadwal_id) = 0;
    virtual Status DeleteAll(Exec db) = 0;

    // The schedule's columns; the empty record for an unknown id.
    virtual Result<SesiJadwal> FindJadwal(Exec db, const std::string& id) = 0;
    virtual Result<std::vector<SesiJadwal>> FindJadwals(Exec db,
                                                        const std::vector<std::string>& ids) = 0;
    // The participants of the schedule's explicit list.
    virtual Result<std::vector<std::string>> FindJadwalPesertaIds(Exec db,
                                                                  const std::string& jadwal_id) = 0;
};

class SesiScheduleService {
public:
    virtual ~SesiScheduleService() = default;
    virtual Result<dto::Pagination<dto::SesiScheduleData>> Index(
        const base::Ctx& ctx, const dto::QuerySesiSchedule& q) = 0;
    virtual Status Store(const base::Ctx& ctx, const dto::SesiScheduleReq& req) = 0;
    virtual Status Delete(const base::Ctx& ctx, const std::vector<std::string>& ids) = 0;
    virtual Status StoreFromExcel(const base::Ctx& ctx,
                                  const std::string& jadwal_id,
                                  const std::string& path) = 0;
    virtual Status CopyDefault(const base::Ctx& ctx, const std::string& jadwal_id) = 0;
};

}  // namespace domain
