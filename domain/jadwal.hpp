#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/jadwal.hpp"
#include "internal/base/types.hpp"

namespace domain {

// Schedule states; the status route may store any other number, which then
// counts as neither.
inline constexpr int kJadwalInactive = 0;
inline constexpr int kJadwalActive = 1;
inline constexpr int kJadwalPaused = 8;

// A row of jadwals. BanksoalId, GroupIds and MulaiSesi hold JSON lists;
// Tanggal ("YYYY-MM-DD") and Mulai ("HH:MM") are local to the server's zone;
// Lama is in seconds.
struct Jadwal {
    std::string Id;
    std::string BanksoalId;
    std::optional<std::string> GroupIds;  // NULL when the schedule names no group
    std::string Alias;
    std::string Tanggal;
    std::string Mulai;
    int Lama = 0;
    int MinTest = 0;
    int StatusUjian = 0;
    std::optional<std::string> EventId;
    int Sesi = 0;
    int TransitionTime = 0;
    std::string Setting;    // JSON of dto::JadwalSetting
    std::string MulaiSesi;  // "null" when no list was given
    bool ViewResult = false;
    std::string Participant;  // "CP" or "SP"
    std::string CreatedBy;
    base::NullTime CreatedAt, UpdatedAt, PausedAt;
};
BOOST_DESCRIBE_STRUCT(Jadwal,
                      (),
                      (Id,
                       BanksoalId,
                       GroupIds,
                       Alias,
                       Tanggal,
                       Mulai,
                       Lama,
                       MinTest,
                       StatusUjian,
                       EventId,
                       Sesi,
                       TransitionTime,
                       Setting,
                       MulaiSesi,
                       ViewResult,
                       Participant,
                       CreatedBy,
                       CreatedAt,
                       UpdatedAt,
                       PausedAt))

// A row of a schedule's explicit participant list; the pair is not unique.
struct JadwalPeserta {
    std::string Id;
    std::string JadwalID;
    std::string PesertaID;
};
BOOST_DESCRIBE_STRUCT(JadwalPeserta, (), (Id, JadwalID, PesertaID))

class JadwalRepository {
public:
    virtual ~JadwalRepository() = default;
    virtual Status DeleteAll(Exec db) = 0;
    virtual Status DeleteById(Exec db, const std::string& id) = 0;
    // Newest creation first; tanggal compared as text.
    virtual Result<std::vector<Jadwal>> Find(Exec db, const dto::QueryJadwal& q) = 0;
    // Active schedules of every date, newest creation first.
    virtual Result<std::vector<Jadwal>> FindActive(Exec db) = 0;
    virtual Result<std::vector<Jadwal>> FindByEventIds(Exec db,
                                                       const std::vector<std::string>& ids) = 0;
    // The empty record (Id "") when no row matches.
    virtual Result<Jadwal> FindById(Exec db, const std::string& id) = 0;
    // The same, the row locked until the caller's transaction ends.
    virtual Result<Jadwal> FindByIdForUpdate(Exec db, const std::string& id) = 0;
    virtual Result<std::vector<Jadwal>> FindByIds(Exec db, const std::vector<std::string>& ids) = 0;
    virtual Result<std::vector<Jadwal>> FindByIdsAndEventId(Exec db,
                                                            const std::vector<std::string>& ids,
                                                            const std::string& event_id) = 0;
    virtual Status Save(Exec db, const Jadwal& j) = 0;
    // Every column of the row with j.Id.
    virtual Status Update(Exec db, const Jadwal& j) = 0;
    // The ids of the participants on the schedule's session roster, each once.
    virtual Result<std::vector<std::string>> FindRosterStudentIds(Exec db,
                                                                  const std::string& id) = 0;
};

class JadwalPesertaRepository {
public:
    virtual ~JadwalPesertaRepository() = default;
    virtual Status DeleteAll(Exec db) = 0;
    // Nothing for an empty list.
    virtual Status DeleteByIds(Exec db, const std::vector<std::string>& ids) = 0;
    // The empty record (Id "") when no row matches.
    virtual Result<JadwalPeserta> FindByJadwalAndPeserta(Exec db,
                                                         const std::string& jadwal_id,
                                                         const std::string& peserta_id) = 0;
    virtual Result<std::vector<JadwalPeserta>> FindByJadwalIds(
        Exec db, const std::vector<std::string>& ids) = 0;
    virtual Result<std::vector<JadwalPeserta>> FindByIds(Exec db,
                                                         const std::vector<std::string>& ids) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status SaveAll(Exec db, const std::vector<JadwalPeserta>& list) = 0;
};

class JadwalService {
public:
    // Result<void> throughout: the state route's method is named Status.
    virtual ~JadwalService() = default;
    virtual Result<std::vector<dto::JadwalShort>> Select(const base::Ctx& ctx) = 0;
    virtual Result<std::vector<dto::JadwalData>> Index(const base::Ctx& ctx,
                                                       const dto::QueryJadwal& q) = 0;
    virtual Result<void> Store(const base::Ctx& ctx, const dto::CreateJadwalReq& req) = 0;
    // req.id names the schedule.
    virtual Result<void> Update(const base::Ctx& ctx, const dto::CreateJadwalReq& req) = 0;
    virtual Result<void> Delete(const base::Ctx& ctx, const std::string& id) = 0;
    virtual Result<void> Status(const base::Ctx& ctx, const std::string& id, int status) = 0;
    virtual Result<void> Sesi(const base::Ctx& ctx, const std::string& id, int sesi) = 0;
    virtual Result<void> Duplicate(const base::Ctx& ctx, const dto::DuplicateJadwalReq& req) = 0;
    virtual Result<void> Transfer(const base::Ctx& ctx, const dto::JadwalTransferReq& req) = 0;
    virtual Result<void> Pause(const base::Ctx& ctx, const std::string& id) = 0;
    virtual Result<void> Resume(const base::Ctx& ctx, const std::string& id) = 0;
    // Exam numbers from column B of the workbook at path, kept under a new key.
    virtual Result<dto::JadwalInqSpecificData> InquirySpecific(const base::Ctx& ctx,
                                                               const std::string& path) = 0;
    // The rostered participants without an attempt, kept under a new key.
    virtual Result<dto::ParticipantNDoneData> InquiryHasNotDone(const base::Ctx& ctx,
                                                                const std::string& id) = 0;
};

class JadwalPesertaMasterService {
public:
    virtual ~JadwalPesertaMasterService() = default;
    virtual Result<std::vector<dto::JadwalPesertaMasterData>> Index(
        const base::Ctx& ctx, const dto::QueryJadwalPeserta& q) = 0;
    virtual Status Store(const base::Ctx& ctx, const dto::CreateJadwalPesertaReq& req) = 0;
    virtual Status Delete(const base::Ctx& ctx, const std::vector<std::string>& ids) = 0;
};

}  // namespace domain
