/*
 * Makes, lists, restores and deletes backups of the application's tables, and clears the exam
 * transaction tables. A backup flows from one database snapshot through JSON and encryption into a
 * stored file, and a row describing it is saved last. A restore runs the other way: it checks the
 * whole payload, stages the archive's files, refills the tables in one transaction, moves the
 * files into place and finally drops the caches that could still reflect the old rows. The order
 * matters, because a failure before the commit must leave both tables and files as they were.
 * After the commit, problems are logged and no longer fail the call.
 */
#include "internal/service/backup_service.hpp"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "container/container.hpp"
#include "domain/cache.hpp"
#include "domain/device.hpp"
#include "domain/hasil_ujian.hpp"
#include "domain/jadwal.hpp"
#include "domain/jawaban_peserta.hpp"
#include "domain/peserta.hpp"
#include "domain/role_menu.hpp"
#include "domain/setting.hpp"
#include "domain/siswa_ujian.hpp"
#include "domain/storage.hpp"
#include "internal/base/fiber.hpp"
#include "internal/config/config.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/service/archive_restore.hpp"
#include "internal/service/role_menu_service.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/field_json.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/record.hpp"
#include "internal/util/timefmt.hpp"

namespace service {

namespace {

namespace fs = std::filesystem;
using domain::Result;
using domain::Status;

// Stored with each backup row for display; Restore does not compare it.
constexpr const char* kVersion = "4.6.3-KORVELA-RELEASE";
// Also the first name in kLeftOut. Keep the two equal, or a restore could write over the stored
// backups.
constexpr const char* kBackupFolder = "zux-backup";
// Folders a full backup leaves out; a restore never writes into them.
constexpr std::string_view kLeftOut[] = {"zux-backup", "excel-output", "student-answers"};
// Rows per INSERT: a statement holds at most 65535 bound values, and the
// widest table has 29 columns.
constexpr std::size_t kRowsPerInsert = 2000;

// Logs an error that did not come from a failed Result and hands it back, so that a caller can log
// and return in one statement.
domain::Error Logged(const base::Ctx& ctx, std::string_view loc_id, domain::Error e) {
    hai::Error(ctx, loc_id, e.What());
    return e;
}

// Filled by position, so the order here must follow the members of BackupPeserta. FromBackup is
// the inverse: a member added to one must be added to the other, or it is lost between backup and
// restore.
domain::BackupPeserta ToBackup(const domain::Peserta& p) {
    return {p.Id,        p.Sesi,     p.NoUjian,   p.AgamaId,   p.JurusanId,
            p.Nama,      p.Password, p.ApiToken,  p.Status,    p.BlockReason,
            p.Antiblock, p.Ava,      p.BlockedAt, p.CreatedAt, p.UpdatedAt};
}

// Members not assigned here keep the defaults of domain::Peserta.
domain::Peserta FromBackup(const domain::BackupPeserta& b) {
    domain::Peserta p;
    p.Id = b.Id;
    p.Sesi = b.Sesi;
    p.NoUjian = b.NoUjian;
    p.AgamaId = b.AgamaId;
    p.JurusanId = b.JurusanId;
    p.Nama = b.Nama;
    p.Password = b.Password;
    p.ApiToken = b.ApiToken;
    p.Status = b.Status;
    p.BlockReason = b.BlockReason;
    p.Antiblock = b.AntiBlock;
    p.Ava = b.Ava;
    p.BlockedAt = b.BlockedAt;
    p.CreatedAt = b.CreatedAt;
    p.UpdatedAt = b.UpdatedAt;
    return p;
}

// The place inside the storage root of an entry named
// "/<old root>/<path>": the path, when every element of it is plain and it
// lies outside the folders a backup leaves out; nullopt otherwise.
std::optional<std::string> EntryPlace(const std::string& name) {
    // Splitting "/storage/img/a.png" gives "", "storage", "img" and "a.png". The first two are
    // dropped and the rest is joined again as "img/a.png", so files land under the present root
    // whatever the old one was called.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto next = name.find('/', start);
        parts.push_back(name.substr(start, next == std::string::npos ? next : next - start));
        if (next == std::string::npos) {
            break;
        }
        start = next + 1;
    }
    // The empty part before the leading slash, the old root and at least one more element are
    // needed; "/storage" gives only two parts and is refused.
    if (parts.size() < 3) {
        return std::nullopt;
    }
    std::string rel;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        const auto& part = parts[i];
        // A ".." would climb out of the staging folder and later out of the storage root. An empty
        // part comes from a doubled or a trailing slash, so a folder entry such as "/storage/img/"
        // is refused here too.
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
        if (!rel.empty()) {
            rel.push_back('/');
        }
        rel += part;
    }
    // The words are looked for anywhere in the path, not only as its first folder:
    // "img/excel-output.png" is left out as well.
    for (auto word : kLeftOut) {
        if (rel.find(word) != std::string::npos) {
            return std::nullopt;
        }
    }
    return rel;
}

// The number in the list of the first exam number that repeats, if any.
std::optional<std::string> RepeatedNoUjian(const std::vector<domain::BackupPeserta>& list) {
    // The views point into the strings of the list, which must not change while the set is in use.
    // Two empty numbers count as a repeat like any others.
    std::set<std::string_view> seen;
    for (const auto& p : list) {
        if (!seen.insert(p.NoUjian).second) {
            return p.NoUjian;
        }
    }
    return std::nullopt;
}

// Hands the list to save in copies of at most kRowsPerInsert rows and stops at the first failure.
// Parts saved before a failure are not undone here, so the caller must run it inside a
// transaction. An empty list succeeds without a call to save.
template <typename T, typename F>
Status SaveChunks(const std::vector<T>& list, F save) {
    // 4500 rows go out as 2000, 2000 and 500. At 29 columns a full part binds 58000 values, under
    // the limit of 65535; a table with more than 32 columns would need a smaller part.
    for (std::size_t at = 0; at < list.size(); at += kRowsPerInsert) {
        const std::size_t n = std::min(kRowsPerInsert, list.size() - at);
        std::vector<T> part(list.begin() + static_cast<std::ptrdiff_t>(at),
                            list.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (auto st = save(part); !st) {
            return st;
        }
    }
    return domain::Ok();
}

// Keeps no state of its own between calls, only borrowed pointers to the repositories, the helpers
// and the configuration.
class backupService final : public domain::BackupService {
public:
    backupService(container::Repository* r, container::Helper* h, const config::Config* cfg)
        : r_(r), h_(h), cfg_(cfg) {}

    Result<std::vector<dto::BackupData>> Index(const base::Ctx& ctx) override {
        auto rows = r_->BackupRepository->Find(ctx);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201216-1-337123]", rows);
        }
        std::vector<dto::BackupData> out;
        out.reserve(rows->size());
        for (const auto& b : *rows) {
            // Filled by position, so the order must follow the members of dto::BackupData. The
            // stored file name, relative to the storage root, goes out as an asset URL.
            out.push_back({b.Id, h_->StorageHelper->GetAssetURL(b.Filename), b.Version, b.Detail,
                           b.GeneratedDate, b.BakType, b.Status});
        }
        return out;
    }

    Status Backup(const base::Ctx& ctx) override {
        // The key is checked before the tables are read, so a bad key costs no work and leaves no
        // file behind.
        if (auto st = util::CheckBackupKey(cfg_->Security.BackupKey); !st) {
            return Logged(ctx, "[ID:201122-1-233123]", st.error());
        }
        auto data = Read(ctx);
        if (!data) {
            return data.error();
        }
        // The whole backup is held in memory, as lists, as text and then encrypted. Restore parses
        // this text with FromFieldJson, so the two formats must stay in step.
        const std::string plain = util::json::FieldJson(*data);
        auto sealed = util::EncryptAES(plain, cfg_->Security.BackupKey);
        if (!sealed) {
            return hai::LogFail(ctx, "[ID:201122-1-233123]", sealed);
        }
        // The path returned is relative to the storage root. It is saved in the row as it is, and
        // Delete joins it to Root() again.
        auto rel = h_->StorageHelper->StoreBackup(kBackupFolder, *sealed);
        if (!rel) {
            return rel.error();
        }
        // The archive holds the data file, so the copy beside it goes.
        if (rel->ends_with(".zip")) {
            // Dropping the last four characters turns "zux-backup/x.zip" into "zux-backup/x". A
            // copy that is already gone is no error, and any other failure is only logged, since
            // the archive itself is complete.
            const fs::path beside = Root() / rel->substr(0, rel->size() - 4);
            if (::unlink(beside.c_str()) != 0 && errno != ENOENT) {
                hai::Error(ctx, "[ID:NCK343]",
                           "remove " + beside.string() + ": " + std::strerror(errno));
            }
        }

        // These counts go into the row's Detail as JSON. Other lists, such as users, rooms and
        // events, are backed up but not counted here.
        dto::BackupGeneratedSize size;
        size.jurusan_rows = static_cast<std::int64_t>(data->jurusans.size());
        size.matpel_rows = static_cast<std::int64_t>(data->matpels.size());
        size.baksoal_rows = static_cast<std::int64_t>(data->banksoals.size());
        size.soals_rows = static_cast<std::int64_t>(data->soals.size());
        size.jawaban_soals_rows = static_cast<std::int64_t>(data->jawaban_soals.size());
        size.pesertas_rows = static_cast<std::int64_t>(data->pesertas.size());
        size.medias_rows = static_cast<std::int64_t>(data->medias.size());

        const auto now = std::chrono::system_clock::now();
        domain::Backup row;
        // The id is the time in nanoseconds since the epoch. The same instant fills the date
        // columns, so they agree with the id.
        row.Id =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
        row.Filename = *rel;
        row.Version = kVersion;
        row.Detail = util::json::ToJson(size);
        row.GeneratedDate = util::FormatDateTime(now);
        row.BakType = "BAK";
        row.Status = "00";
        row.CreatedAt = now;
        row.UpdatedAt = now;
        // Saved last, so a backup shows up in Index only once its file has been stored.
        if (auto st = r_->BackupRepository->Save(ctx, row); !st) {
            return hai::LogFail(ctx, "[ID:201216-1-267123]", st);
        }
        return domain::Ok();
    }

    // The archive is read and its files written on the worker pool from a fiber;
    // its statements wait there too.
    Status Restore(const base::Ctx& ctx, const std::string& path) override {
        return base::Blocking([&]() -> Status {
            if (auto st = util::CheckBackupKey(cfg_->Security.BackupKey); !st) {
                return Logged(ctx, "[ID:201222-2-267123]", st.error());
            }
            int err = 0;
            // On failure zip_open returns null and puts the reason in err. The closer releases the
            // archive on every return below.
            std::unique_ptr<zip_t, archive::ZipCloser> za(zip_open(path.c_str(), ZIP_RDONLY, &err));
            if (!za) {
                return Logged(ctx, "[ID:201222-1-207123]", archive::ZipOpenError(err));
            }
            // One pass over the archive finds the encrypted data entry and the files beside it;
            // the callback logs the names it is given.
            const auto entries = archive::Entries::Scan(za.get(), [&](const std::string& name) {
                hai::Info(ctx, "[ID:1730622692] " + name);
            });
            // Nothing is written before the payload is known to be sound.
            if (!entries.data) {
                return Logged(ctx, "[ID:201222-1-257123]", domain::ErrBackupNoZux());
            }
            auto text = archive::ReadEntry(za.get(), *entries.data);
            if (!text) {
                return hai::LogFail(ctx, "[ID:201222-1-267123]", text);
            }
            auto plain = util::DecryptAES(cfg_->Security.BackupKey, *text);
            // The encrypted text is no longer needed. Releasing it here, and the plain text after
            // parsing, keeps a large backup from being held in several forms at once.
            text->clear();
            text->shrink_to_fit();
            if (!plain) {
                return hai::LogFail(ctx, "[ID:201222-2-267123]", plain);
            }
            auto data = util::json::FromFieldJson<domain::BackupGenerated>(*plain);
            plain->clear();
            plain->shrink_to_fit();
            if (!data) {
                return hai::LogFail(ctx, "[ID:201222-2-287123]", data);
            }
            // Checked while the tables are still untouched, so that a list with a repeated exam
            // number is refused with the number named, before anything is emptied.
            if (auto no = RepeatedNoUjian(data->pesertas)) {
                return Logged(ctx, "[ID:201222-2-287123]", domain::ErrNoUjianTwice(*no));
            }

            // Files wait in a staging folder under the root and are moved into
            // place only once the rows are committed.
            const fs::path root = Root();
            // The staging folder lies under the root because rename works only within one file
            // system; a temporary folder elsewhere could make each move below fail.
            archive::Staging staging;
            if (auto st = staging.Open(root); !st) {
                return Logged(ctx, "[ID:1730622693]", st.error());
            }
            std::vector<std::string> staged;
            entries.ForEachFile([&](zip_uint64_t i, const std::string& name) {
                // An entry with an unusable name, or one that is a link, is logged and skipped; it
                // does not fail the restore. A link could otherwise lead a later write outside the
                // root.
                auto rel = EntryPlace(name);
                if (!rel || archive::IsLink(za.get(), i)) {
                    hai::Info(ctx, "[ID:1730622694] archive entry skipped: " + name);
                    return;
                }
                // Violation evidence stays private, as it is when first written.
                const mode_t mode = rel->starts_with("violation/") ? 0600 : 0644;
                if (auto st = archive::Extract(za.get(), i, fs::path(staging.path) / *rel, mode);
                    !st) {
                    hai::Info(ctx, "[ID:1730622695] archive entry skipped: " + name + ": " +
                                       st.error().What());
                    return;
                }
                // Only files extracted in full are listed for the move. The path is moved from
                // here, so nothing after this line may read rel.
                staged.push_back(std::move(*rel));
            });

            // The dividing line of the restore: an error here returns with no file moved, and
            // after a success the call can no longer fail.
            if (auto st = Store(ctx, *data); !st) {
                return st;
            }

            // The rows are committed, so a file that cannot be placed is logged and the others
            // still get their turn.
            for (const auto& rel : staged) {
                const fs::path dest = root / rel;
                if (auto st = archive::MakeFolders(dest.parent_path()); !st) {
                    hai::Error(ctx, "[ID:1730622696]", st.error().What());
                    continue;
                }
                const fs::path from = fs::path(staging.path) / rel;
                // An existing file of the same name is replaced in one step, so a reader sees
                // either the old or the new content.
                if (::rename(from.c_str(), dest.c_str()) != 0) {
                    hai::Error(ctx, "[ID:1730622697]",
                               "rename " + dest.string() + ": " + std::strerror(errno));
                }
            }
            FollowRestoredTables(ctx);
            return domain::Ok();
        });
    }

    // The restored users, participants and role menus replace what the
    // caches remember, so no token keeps acting on a row that is gone or
    // changed. The rows are committed by now: a failure here is logged, and
    // the next sign-in or start-up reads the tables anyway.
    void FollowRestoredTables(const base::Ctx& ctx) {
        auto& cache = *r_->CacheGeneralRepository;
        // ValidateToken would otherwise accept a cached user for up to 15 minutes after the row
        // was replaced.
        cache.DeletePrefix(domain::kUserIdentityPrefix);
        cache.DeletePrefix(domain::kPesertaIdentityPrefix);
        cache.DeletePrefix(domain::kMenuCachePrefix);
        // Init runs after the menu entries are dropped; the other way round, whatever it put in
        // the cache would be deleted again.
        if (auto st = service::NewRoleMenu(r_)->Init(ctx); !st) {
            hai::Error(ctx, "[ID:1730622698]", st.error().What());
        }
        // The settings helper may be null, in which case there is nothing to reload.
        if (h_->SettingSingletonHelper) {
            if (auto st = h_->SettingSingletonHelper->Load(ctx); !st) {
                hai::Error(ctx, "[ID:1730622699]", st.error().What());
            }
        }
    }

    Status Delete(const base::Ctx& ctx, const std::string& id) override {
        // The row is read first because its Filename is needed after the row is gone.
        auto row = r_->BackupRepository->FindById(ctx, id);
        if (!row) {
            return hai::LogFail(ctx, "[ID:NCK2L3]", row);
        }
        // From here on the backup counts as deleted: trouble with its file is logged, and the call
        // still succeeds.
        if (auto st = r_->BackupRepository->Delete(ctx, id); !st) {
            return hai::LogFail(ctx, "[ID:81UCNE]", st);
        }
        // Without a name the path below would be the storage root itself.
        if (row->Filename.empty()) {
            return domain::Ok();
        }
        const fs::path file = Root() / row->Filename;
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) {
            hai::Error(ctx, "[ID:NCWKWE]", "stat " + file.string() + ": " + std::strerror(errno));
            return domain::Ok();
        }
        if (::unlink(file.c_str()) != 0) {
            hai::Error(ctx, "[ID:NCK343]", "remove " + file.string() + ": " + std::strerror(errno));
        }
        std::string beside = file.string();
        if (auto at = beside.find(".zip"); at != std::string::npos) {
            beside.erase(at, 4);
            // The data file is removed once its archive is written.
            if (::unlink(beside.c_str()) != 0 && errno != ENOENT) {
                hai::Error(ctx, "[ID:NCK343]", "remove " + beside + ": " + std::strerror(errno));
            }
        }
        return domain::Ok();
    }

    // Empties seven tables in one transaction. The first step that fails returns before Commit, so
    // the tables are cleared together or not at all.
    Status DeleteTransaction(const base::Ctx& ctx) override {
        auto begun = r_->DbRepository->Begin(ctx);
        if (!begun) {
            return hai::LogFail(ctx, "[ID:1733632900]", begun);
        }
        repository::TxScope tx(ctx, std::move(*begun));
        // Each step is paired with the log code for its failure. The lambdas hold tx by reference
        // and run in the loop below, while it is still open.
        const std::pair<const char*, std::function<Status()>> steps[] = {
            {"[ID:1733632965]", [&] { return r_->CheckAnswerRepository->DeleteAll(*tx); }},
            {"[ID:1733633095]", [&] { return r_->DeviceRepository->DeleteAll(*tx); }},
            {"[ID:1733633169]", [&] { return r_->HasilUjianRepository->DeleteAll(*tx); }},
            {"[ID:1733633250]", [&] { return r_->JadwalRepository->DeleteAll(*tx); }},
            {"[ID:1733633310]", [&] { return r_->JadwalPesertaRepository->DeleteAll(*tx); }},
            {"[ID:1733633368]", [&] { return r_->JawabanPesertaRepository->DeleteAll(*tx); }},
            {"[ID:1733633457]", [&] { return r_->SiswaUjianRepository->DeleteAll(*tx); }},
        };
        // Runs the steps in the order listed and stops at the first error.
        for (const auto& [code, step] : steps) {
            if (auto st = step(); !st) {
                return hai::LogFail(ctx, code, st);
            }
        }
        if (auto st = tx.Commit(); !st) {
            return hai::LogFail(ctx, "[ID:1733633500]", st);
        }
        return domain::Ok();
    }

private:
    // An empty setting means the working directory of the process. Stored file names are relative
    // to this path.
    fs::path Root() const {
        return cfg_->Storage.Path.empty() ? fs::path(".") : fs::path(cfg_->Storage.Path);
    }

    // Every list from one snapshot, so rows that refer to each other agree.
    Result<domain::BackupGenerated> Read(const base::Ctx& ctx) {
        // Separate reads outside a snapshot could catch a question whose bank was added in
        // between, or miss one deleted meanwhile.
        auto begun = r_->DbRepository->BeginSnapshot(ctx);
        if (!begun) {
            return hai::LogFail(ctx, "[ID:201119-1-383123]", begun);
        }
        repository::TxScope tx(ctx, std::move(*begun));
        domain::BackupGenerated d;
        Status st = domain::Ok();
        // Moves a result into its list, or keeps the first error in st and ignores what follows.
        // The query is an argument, so it has already run when take is called: after a failure the
        // later unguarded queries still run, but their results are dropped.
        auto take = [&](const char* code, auto result, auto& into) {
            if (!st) {
                return;
            }
            if (!result) {
                st = hai::LogFail(ctx, code, result);
                return;
            }
            into = std::move(*result);
        };
        take("[ID:201119-1-383123]", r_->JurusanRepository->Find(*tx), d.jurusans);
        take("[ID:201119-1-393123]", r_->MatpelRepository->Find(*tx), d.matpels);
        take("[ID:201119-1-403123]", r_->BanksoalRepository->Find(*tx), d.banksoals);
        // The questions are fetched by the ids of the banks just read, in one call. With no banks,
        // or after an error, the query is skipped and the list stays empty.
        if (st && !d.banksoals.empty()) {
            std::vector<std::string> ids;
            ids.reserve(d.banksoals.size());
            for (const auto& b : d.banksoals) {
                ids.push_back(b.Id);
            }
            take("[ID:201119-1-413123]", r_->SoalRepository->FindByBanksoalIds(*tx, ids), d.soals);
        }
        // The same for answers: only those of the questions read above are fetched.
        if (st && !d.soals.empty()) {
            std::vector<std::string> ids;
            ids.reserve(d.soals.size());
            for (const auto& s : d.soals) {
                ids.push_back(s.Id);
            }
            take("[ID:201119-1-423123]", r_->JawabanSoalRepository->FindBySoalIds(*tx, ids),
                 d.jawaban_soals);
        }
        // Read as full rows first, then turned into the backup form by ToBackup. After an error
        // the list is empty and the loop does nothing.
        std::vector<domain::Peserta> pesertas;
        take("[ID:201119-2-423123]", r_->PesertaRepository->Find(*tx, dto::QueryPeserta{}),
             pesertas);
        d.pesertas.reserve(pesertas.size());
        for (const auto& p : pesertas) {
            d.pesertas.push_back(ToBackup(p));
        }
        pesertas.clear();
        take("[ID:201119-2-483123]", r_->MediaRepository->Find(*tx), d.medias);
        take("[ID:201221-1-498123]", r_->CompetenceRepository->Find(*tx, domain::QueryCompetence{}),
             d.competences);
        take("[ID:201221-1-508123]", r_->CompetenceRepository->FindItems(*tx), d.competence_items);
        take("[ID:201221-1-518123]", r_->EventRepository->Find(*tx), d.events);
        take("[ID:201221-1-538123]", r_->GroupRepository->Find(*tx), d.groups);
        take("[ID:201221-1-548123]", r_->GroupMemberRepository->Find(*tx), d.group_members);
        // Only the role and menu codes are kept; Store builds new rows from these two.
        std::vector<domain::RoleMenu> menus;
        take("[ID:201221-2-548123]", r_->RoleMenuRepository->Find(*tx), menus);
        for (const auto& m : menus) {
            d.role_menus.push_back({m.RoleCode, m.MenuCode});
        }
        take("[ID:201221-1-568123]", r_->RoomMemberRepository->Find(*tx, dto::QueryRoomMember{}),
             d.room_members);
        take("[ID:201221-1-578123]", r_->RoomRepository->Find(*tx), d.rooms);
        take("[ID:201221-1-588123]", r_->SesiScheduleRepository->Find(*tx), d.sesi_schedule);
        take("[ID:201221-1-598123]", r_->UserRepository->Find(*tx), d.users);
        // One check covers all the reads above, since st holds the first error. The transaction
        // has only read, so it ends without a commit.
        if (!st) {
            return st.error();
        }
        return d;
    }

    // Empties and refills every table whose list is not empty, in one
    // transaction.
    Status Store(const base::Ctx& ctx, const domain::BackupGenerated& d) {
        auto begun = r_->DbRepository->Begin(ctx);
        if (!begun) {
            return hai::LogFail(ctx, "[ID:201222-1-307123]", begun);
        }
        repository::TxScope tx(ctx, std::move(*begun));
        Status st = domain::Ok();
        // Empties one table and fills it from its list, keeping the first error in st. An empty
        // list leaves its table as it is, so a backup without events does not wipe the present
        // ones. The delete and insert are passed as lambdas, so unlike the queries given to take
        // in Read they do not run at all once st holds an error.
        auto refill = [&](const char* del_code, const char* ins_code, const auto& list, auto&& del,
                          auto&& ins) {
            if (!st || list.empty()) {
                return;
            }
            if (auto s = del(); !s) {
                st = hai::LogFail(ctx, del_code, s);
                return;
            }
            if (auto s = SaveChunks(list, ins); !s) {
                st = hai::LogFail(ctx, ins_code, s);
            }
        };
        auto& r = *r_;
        using namespace domain;
        refill(
            "[ID:201223-1-047123]", "[ID:201222-1-317123]", d.jurusans,
            [&] { return r.JurusanRepository->DeleteAll(*tx); },
            [&](const std::vector<Jurusan>& p) { return r.JurusanRepository->Save(*tx, p); });
        refill(
            "[ID:201223-1-057123]", "[ID:201222-1-327123]", d.matpels,
            [&] { return r.MatpelRepository->DeleteAll(*tx); },
            [&](const std::vector<Matpel>& p) { return r.MatpelRepository->Save(*tx, p); });
        refill(
            "[ID:201223-1-067123]", "[ID:201222-1-347123]", d.banksoals,
            [&] { return r.BanksoalRepository->DeleteAll(*tx); },
            [&](const std::vector<Banksoal>& p) { return r.BanksoalRepository->SaveAll(*tx, p); });
        // The items have a list and a refill of their own: a backup with competences but no items
        // refills the competences and runs no delete on the items.
        refill(
            "[ID:201222-3-048123]", "[ID:201222-4-048123]", d.competence_items,
            [&] { return r.CompetenceRepository->DeleteItemAll(*tx); },
            [&](const std::vector<CompetenceItem>& p) {
                return r.CompetenceRepository->SaveItem(*tx, p);
            });
        refill(
            "[ID:201222-1-028123]", "[ID:201222-1-048123]", d.competences,
            [&] { return r.CompetenceRepository->DeleteAll(*tx); },
            [&](const std::vector<Competence>& p) { return r.CompetenceRepository->Save(*tx, p); });
        refill(
            "[ID:201222-1-088123]", "[ID:201222-2-088123]", d.events,
            [&] { return r.EventRepository->DeleteAll(*tx); },
            [&](const std::vector<Event>& p) { return r.EventRepository->Save(*tx, p); });
        refill(
            "[ID:201222-1-108123]", "[ID:201222-1-118123]", d.group_members,
            [&] { return r.GroupMemberRepository->DeleteAll(*tx); },
            [&](const std::vector<GroupMember>& p) {
                return r.GroupMemberRepository->Save(*tx, p);
            });
        refill(
            "[ID:201222-1-138123]", "[ID:201222-2-138123]", d.groups,
            [&] { return r.GroupRepository->DeleteAll(*tx); },
            [&](const std::vector<Group>& p) { return r.GroupRepository->Save(*tx, p); });
        refill(
            "[ID:201223-1-077123]", "[ID:201222-1-357123]", d.soals,
            [&] { return r.SoalRepository->DeleteAll(*tx); },
            [&](const std::vector<Soal>& p) { return r.SoalRepository->SaveAll(*tx, p); });
        refill(
            "[ID:201223-2-077123]", "[ID:201222-1-367123]", d.jawaban_soals,
            [&] { return r.JawabanSoalRepository->DeleteAll(*tx); },
            [&](const std::vector<JawabanSoal>& p) {
                return r.JawabanSoalRepository->SaveAll(*tx, p);
            });
        refill(
            "[ID:201223-1-097123]", "[ID:201222-2-367123]", d.pesertas,
            [&] { return r.PesertaRepository->DeleteAll(*tx); },
            [&](const std::vector<BackupPeserta>& p) {
                std::vector<Peserta> rows;
                rows.reserve(p.size());
                for (const auto& b : p) {
                    rows.push_back(FromBackup(b));
                }
                return r.PesertaRepository->Save(*tx, rows);
            });
        refill(
            "[ID:201223-2-097123]", "[ID:201222-1-387123]", d.medias,
            [&] { return r.MediaRepository->DeleteAll(*tx); },
            [&](const std::vector<Media>& p) { return r.MediaRepository->SaveAll(*tx, p); });
        refill(
            "[ID:201222-1-178123]", "[ID:201222-2-178123]", d.role_menus,
            [&] { return r.RoleMenuRepository->DeleteAll(*tx); },
            [&](const std::vector<BackupRoleMenu>& p) {
                // Only the two codes were backed up, so the other members of RoleMenu keep their
                // defaults.
                std::vector<RoleMenu> rows;
                rows.reserve(p.size());
                for (const auto& b : p) {
                    RoleMenu m;
                    m.RoleCode = b.Role;
                    m.MenuCode = b.Menu;
                    rows.push_back(std::move(m));
                }
                return r.RoleMenuRepository->Save(*tx, rows);
            });
        refill(
            "[ID:201222-1-198123]", "[ID:201222-1-208123]", d.room_members,
            [&] { return r.RoomMemberRepository->DeleteAll(*tx); },
            [&](const std::vector<RoomMember>& p) { return r.RoomMemberRepository->Save(*tx, p); });
        refill(
            "[ID:201222-1-218123]", "[ID:201222-1-228123]", d.rooms,
            [&] { return r.RoomRepository->DeleteAll(*tx); },
            [&](const std::vector<Room>& p) { return r.RoomRepository->Save(*tx, p); });
        refill(
            "[ID:201222-1-238123]", "[ID:201222-2-238123]", d.sesi_schedule,
            [&] { return r.SesiScheduleRepository->DeleteAll(*tx); },
            [&](const std::vector<SesiSchedule>& p) {
                return r.SesiScheduleRepository->Save(*tx, p);
            });
        // The accounts are replaced too, so after a restore users sign in with the passwords held
        // in the backup.
        refill(
            "[ID:201222-1-258123]", "[ID:201222-2-258123]", d.users,
            [&] { return r.UserRepository->DeleteAll(*tx); },
            [&](const std::vector<User>& p) { return r.UserRepository->Save(*tx, p); });
        // Leaves before the commit if any refill failed, so tables refilled earlier in this
        // transaction are not kept either.
        if (!st) {
            return st;
        }
        if (auto c = tx.Commit(); !c) {
            return hai::LogFail(ctx, "[ID:201222-1-307123]", c);
        }
        return domain::Ok();
    }

    // Borrowed pointers: all three objects must outlive the service.
    container::Repository* r_;
    container::Helper* h_;
    const config::Config* cfg_;
};

}  // namespace

// The service keeps the pointers it is given and reads cfg at each call, so a changed key or
// storage path counts from the next call on.
std::unique_ptr<domain::BackupService> NewBackup(container::Repository* r,
                                                 container::Helper* h,
                                                 const config::Config* cfg) {
    return std::make_unique<backupService>(r, h, cfg);
}

}  // namespace service
