#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/banksoal.hpp"
#include "domain/competence.hpp"
#include "domain/db.hpp"
#include "domain/event.hpp"
#include "domain/group.hpp"
#include "domain/jurusan.hpp"
#include "domain/matpel.hpp"
#include "domain/media.hpp"
#include "domain/room.hpp"
#include "domain/sesi_schedule.hpp"
#include "domain/soal.hpp"
#include "domain/user.hpp"
#include "dto/backup.hpp"

namespace domain {

// A row of backups: id is the generation time in nanoseconds.
struct Backup {
    std::int64_t Id = 0;
    std::string Filename, Version, Detail, GeneratedDate, BakType, Status;
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(
    Backup,
    (),
    (Id, Filename, Version, Detail, GeneratedDate, BakType, Status, CreatedAt, UpdatedAt))

// A participant as a full backup carries it: without the sign-in counters.
struct BackupPeserta {
    std::string Id;
    std::int64_t Sesi = 0;
    std::string NoUjian, AgamaId, JurusanId, Nama, Password;
    std::optional<std::string> ApiToken;
    std::int64_t Status = 0;
    std::optional<std::string> BlockReason;
    bool AntiBlock = false;
    std::optional<std::string> Ava;
    base::NullTime BlockedAt, CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(BackupPeserta,
                      (),
                      (Id,
                       Sesi,
                       NoUjian,
                       AgamaId,
                       JurusanId,
                       Nama,
                       Password,
                       ApiToken,
                       Status,
                       BlockReason,
                       AntiBlock,
                       Ava,
                       BlockedAt,
                       CreatedAt,
                       UpdatedAt))

struct BackupRoleMenu {
    std::string Role, Menu;
};
BOOST_DESCRIBE_STRUCT(BackupRoleMenu, (), (Role, Menu))

// The enciphered payload of a full backup, in field-name JSON with the keys
// in this order; a missing or null list reads as empty.
struct BackupGenerated {
    std::vector<Jurusan> jurusans;
    std::vector<Matpel> matpels;
    std::vector<Banksoal> banksoals;
    std::vector<CompetenceItem> competence_items;
    std::vector<Competence> competences;
    std::vector<Event> events;
    std::vector<GroupMember> group_members;
    std::vector<Group> groups;
    std::vector<Soal> soals;
    std::vector<JawabanSoal> jawaban_soals;
    std::vector<BackupPeserta> pesertas;
    std::vector<Media> medias;
    std::vector<BackupRoleMenu> role_menus;
    std::vector<RoomMember> room_members;
    std::vector<Room> rooms;
    std::vector<SesiSchedule> sesi_schedule;
    std::vector<User> users;
};
BOOST_DESCRIBE_STRUCT(BackupGenerated,
                      (),
                      (jurusans,
                       matpels,
                       banksoals,
                       competence_items,
                       competences,
                       events,
                       group_members,
                       groups,
                       soals,
                       jawaban_soals,
                       pesertas,
                       medias,
                       role_menus,
                       room_members,
                       rooms,
                       sesi_schedule,
                       users))

class BackupRepository {
public:
    virtual ~BackupRepository() = default;
    // The 25 newest rows.
    virtual Result<std::vector<Backup>> Find(Exec db) = 0;
    // The row whose id reads as the given text; none gives an empty record.
    virtual Result<Backup> FindById(Exec db, const std::string& id) = 0;
    virtual Status Save(Exec db, const Backup& b) = 0;
    virtual Status Delete(Exec db, const std::string& id) = 0;
};

class BackupService {
public:
    virtual ~BackupService() = default;
    virtual Result<std::vector<dto::BackupData>> Index(const base::Ctx& ctx) = 0;
    virtual Status Backup(const base::Ctx& ctx) = 0;
    // path: an archive file the caller owns.
    virtual Status Restore(const base::Ctx& ctx, const std::string& path) = 0;
    virtual Status Delete(const base::Ctx& ctx, const std::string& id) = 0;
    // Empties the exam-time tables in one transaction; on failure none is
    // emptied.
    virtual Status DeleteTransaction(const base::Ctx& ctx) = 0;
};

}  // namespace domain
