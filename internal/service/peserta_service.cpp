/*
 * Manages exam participants: lists, stores, edits and blocks them, resets logins and passwords,
 * imports them from a workbook and sets their photos from a zip archive. Where a change ends a
 * session, the token is cleared in the row first and the cached identity under it is dropped after
 * that has succeeded. Exam numbers are checked before a save, and a duplicate reported by the save
 * itself becomes the same error. A photo archive is checked, unpacked into a staging folder, moved
 * into place and then recorded in the rows, in that order.
 */
#include "internal/service/peserta_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "container/container.hpp"
#include "domain/agama.hpp"
#include "domain/cache.hpp"
#include "domain/group.hpp"
#include "domain/jurusan.hpp"
#include "domain/peserta.hpp"
#include "domain/storage.hpp"
#include "internal/base/fiber.hpp"
#include "internal/config/config.hpp"
#include "internal/helper/import_templates.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/service/group_filter.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/random.hpp"
#include "internal/util/strings.hpp"
#include "internal/util/timefmt.hpp"
#include "internal/util/xlsx_reader.hpp"

namespace service {

namespace {

namespace fs = std::filesystem;
using domain::Peserta;
using domain::Result;
using domain::Status;

// Folder for a photo sent along with a single participant.
constexpr const char* kPhotoFolder = "zux-photo-student";
// Folder for photos from an archive. The name is used for the place on disk and also begins the
// path kept in the row, so files already stored depend on it.
constexpr const char* kArchiveFolder = "zux-output-photo";
// An update that carries this word as its photo clears the photo; an empty photo field leaves the
// old one in place.
constexpr const char* kDeleted = "DELETED";
constexpr std::size_t kPasswordLength = 5;
// What one photo archive may hold.
constexpr zip_int64_t kMaxArchiveEntries = 5000;
// 200 * 1048576 = 209715200 bytes. The limit is applied to the declared sizes first and then again
// to the bytes really unpacked.
constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{200} << 20;

std::vector<std::string> Ids(const std::vector<Peserta>& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& p : list) {
        out.push_back(p.Id);
    }
    return out;
}

// A whole number, or 0.
std::int64_t WholeOrZero(const std::string& text) {
    // The text must be a number from end to end: "12" gives 12 and "-2" gives -2, while "", "12a",
    // " 12", "+12" and a value too large for 64 bits give 0.
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    return v;
}

// An archive entry's name is kept only when it stays below the target
// folder: relative, without "..", without empty or NUL parts.
bool SafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    // The bound includes size() so that a trailing slash is handled: in "foto/" the last start is
    // 5, substr(5) is an empty part and the loop ends. Folder entries pass this way.
    while (start <= name.size()) {
        auto slash = name.find('/', start);
        auto part = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
        // Parts are compared whole, so "a/../b" is refused while "a..b/c" passes.
        if (part == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return true;
}

// A symbolic link in an archive is marked by its Unix mode, which sits in the upper 16 bits of the
// external attributes. For 0xA1FF0000 the shift gives 0xA1FF, and the mask leaves 0xA000, which is
// S_IFLNK. Entries made on another system, or whose attributes cannot be read, do not count as
// links.
bool IsLink(zip_t* za, zip_uint64_t i) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) != 0) {
        return false;
    }
    return opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & S_IFMT) == S_IFLNK;
}

// Decides by the first bytes and not by the extension. Content shorter than a signature, an empty
// entry included, cannot match.
bool IsImage(std::string_view head) {
    static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
    static constexpr std::string_view kJpeg("\xFF\xD8\xFF", 3);
    return head.starts_with(kPng) || head.starts_with(kJpeg);
}

// The entry's name without its folders and its last extension.
std::string PhotoKey(const std::string& name) {
    // "kelas-a/0012.jpg" gives "0012", the exam number the photo belongs to. Only the last
    // extension goes, so "12.b.png" gives "12.b".
    auto slash = name.find_last_of('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    auto dot = base.find_last_of('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

// A folder under the storage root that goes, with what it holds, on every
// way out.
struct Staging {
    // Empty until the folder exists, so a failed creation leaves the destructor nothing to remove.
    std::string path;
    ~Staging() {
        if (!path.empty()) {
            std::error_code ec;
            // The overload with an error code is used because this runs in a destructor, where a
            // thrown file system error would end the program.
            fs::remove_all(path, ec);
        }
    }
};

// Keeps no state besides three borrowed pointers, which must outlive it. What a request collects,
// such as tokens to drop, lives in that call's locals.
class pesertaService final : public domain::PesertaService {
public:
    pesertaService(container::Repository* r, container::Helper* h, const config::Config* cfg)
        : r_(r), h_(h), cfg_(cfg) {}

    Result<std::vector<dto::PesertaData>> Select(const base::Ctx& ctx,
                                                 dto::QueryPeserta q) override {
        // Takes the group filter before the query reads it, so the order matters. q is this call's
        // own copy, and changes to it do not reach the caller.
        if (auto st = WidenGroups(ctx, *r_->GroupRepository, q.GroupId, "[ID:201123-1-451223]");
            !st) {
            return hai::LogFail(ctx, "[ID:201123-1-581223]", st);
        }
        auto rows = r_->PesertaRepository->Find(ctx, q);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201018-1-442123]", rows);
        }
        std::vector<dto::PesertaData> out;
        out.reserve(rows->size());
        for (const auto& p : *rows) {
            out.push_back({p.Id, p.Nama, p.NoUjian, "", static_cast<int>(p.Status)});
        }
        return out;
    }

    Result<dto::Pagination<dto::PesertaDetailData>> Index(const base::Ctx& ctx,
                                                          dto::QueryPeserta q) override {
        if (auto st = WidenGroups(ctx, *r_->GroupRepository, q.GroupId, "[ID:201123-1-451223]");
            !st) {
            return hai::LogFail(ctx, "[ID:201123-2-581223]", st);
        }
        auto page = r_->PesertaRepository->Paginate(ctx, q);
        if (!page) {
            return hai::LogFail(ctx, "[ID:201222-1-057023]", page);
        }
        // Sets keep each id once, so a page needs one lookup for its agama names and one for its
        // jurusan names, however many rows share them.
        std::set<std::string> agama_ids, jurusan_ids;
        for (const auto& p : page->data) {
            agama_ids.insert(p.AgamaId);
            jurusan_ids.insert(p.JurusanId);
        }
        std::unordered_map<std::string, std::string> agama_names, jurusan_names;
        auto agamas = r_->AgamaRepository->FindByIds(ctx, {agama_ids.begin(), agama_ids.end()});
        if (!agamas) {
            return hai::LogFail(ctx, "[ID:201222-2-057023]", agamas);
        }
        for (const auto& a : *agamas) {
            agama_names[a.Id] = a.Nama;
        }
        auto jurusans =
            r_->JurusanRepository->FindByIds(ctx, {jurusan_ids.begin(), jurusan_ids.end()});
        if (!jurusans) {
            return hai::LogFail(ctx, "[ID:201222-3-057023]", jurusans);
        }
        for (const auto& j : *jurusans) {
            jurusan_names[j.Id] = j.Nama;
        }
        auto out = dto::SamePage<dto::PesertaDetailData>(*page);
        for (auto& p : page->data) {
            dto::PesertaDetailData d;
            d.id = std::move(p.Id);
            d.sesi = p.Sesi;
            d.no_ujian = std::move(p.NoUjian);
            d.agama_id = std::move(p.AgamaId);
            // Looks the name up by the id in d, because the one in p was moved out a line earlier.
            // An id without a matching row gives an empty name.
            d.agama_name = Lookup(agama_names, d.agama_id);
            d.jurusan_id = std::move(p.JurusanId);
            d.jurusan_name = Lookup(jurusan_names, d.jurusan_id);
            d.nama = std::move(p.Nama);
            d.password = std::move(p.Password);
            d.status = p.Status;
            d.block_reason = p.BlockReason.value_or("");
            d.block_time = p.BlockedAt ? util::FormatDateTime(*p.BlockedAt) : "";
            d.antiblock = p.Antiblock;
            // A photo can be null or an empty string, and both mean that there is none; d.ava then
            // keeps its default.
            if (p.Ava && !p.Ava->empty()) {
                d.ava = h_->StorageHelper->GetAssetURL(*p.Ava);
            }
            out.data.push_back(std::move(d));
        }
        return out;
    }

    Result<dto::Pagination<dto::PesertaData>> IndexLogin(const base::Ctx& ctx,
                                                         dto::QueryPeserta q) override {
        if (auto st = WidenGroups(ctx, *r_->GroupRepository, q.GroupId, "[ID:201123-1-451223]");
            !st) {
            return hai::LogFail(ctx, "[ID:201123-1-591223]", st);
        }
        // Both fields are set here whatever the caller sent, so this list cannot be widened
        // through the query.
        q.FilterLogin = true;
        q.Status = -1;
        auto page = r_->PesertaRepository->Paginate(ctx, q);
        if (!page) {
            return hai::LogFail(ctx, "[ID:201217-1-438023]", page);
        }
        auto out = dto::SamePage<dto::PesertaData>(*page);
        for (auto& p : page->data) {
            // The status is given as 0 and not taken from the row, so it says nothing about the
            // participant in this list.
            out.data.push_back({std::move(p.Id), std::move(p.Nama), std::move(p.NoUjian), "", 0});
        }
        return out;
    }

    // The repository clears the tokens and returns the ones it cleared. They are needed because
    // the cache is keyed by token and not by participant id.
    Status ResetLogin(const base::Ctx& ctx, const std::vector<std::string>& ids) override {
        auto tokens = r_->PesertaRepository->SetNullApiTokenByIds(ctx, ids);
        if (!tokens) {
            return hai::LogFail(ctx, "[ID:201218-1-038023]", tokens);
        }
        DropIdentities(*tokens);
        return domain::Ok();
    }

    Status Store(const base::Ctx& ctx, const dto::CreatePesertaReq& req) override {
        // The number first, so a refused request leaves no photo behind.
        if (auto st = NoUjianFree(ctx, req.no_ujian, ""); !st) {
            return st;
        }
        std::string ava;
        if (!req.ava.empty()) {
            auto stored = h_->StorageHelper->StoreBase64Image(kPhotoFolder, req.ava);
            if (!stored) {
                return hai::LogFail(ctx, "[ID:201222-5-077023]", stored);
            }
            ava = std::move(*stored);
        }
        Peserta p;
        p.Id = util::NewUUID();
        p.Sesi = req.sesi;
        p.NoUjian = req.no_ujian;
        p.AgamaId = req.agama_id;
        p.JurusanId = req.jurusan_id;
        p.Nama = req.nama;
        p.Password = req.password;
        p.Status = req.status;
        p.BlockReason = req.block_reason;
        p.Antiblock = req.antiblock;
        // Without a photo this stores an empty string rather than null; Index treats the two
        // alike.
        p.Ava = ava;
        if (auto st = r_->PesertaRepository->Save(ctx, {p}); !st) {
            // Another request took the number since the check.
            if (st.error().Is(domain::Error::Kind::kDuplicate)) {
                return domain::ErrNoUjianUsed(req.no_ujian);
            }
            return hai::LogFail(ctx, "[ID:201222-6-077023]", st);
        }
        return domain::Ok();
    }

    Status Update(const base::Ctx& ctx, const dto::CreatePesertaReq& req) override {
        auto found = r_->PesertaRepository->FindById(ctx, req.id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201008-1-565123]", found);
        }
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        // Passing the participant's own id lets an update keep its number.
        if (auto st = NoUjianFree(ctx, req.no_ujian, found->Id); !st) {
            return st;
        }
        Peserta p = std::move(*found);
        // Three cases: an empty field keeps the stored photo, the kDeleted word empties it, and
        // other content is stored as a new image.
        if (!req.ava.empty() && req.ava != kDeleted) {
            auto stored = h_->StorageHelper->StoreBase64Image(kPhotoFolder, req.ava);
            if (!stored) {
                return hai::LogFail(ctx, "[ID:201222-5-077023]", stored);
            }
            p.Ava = std::move(*stored);
        } else if (req.ava == kDeleted) {
            p.Ava = "";
        }
        p.Sesi = req.sesi;
        p.NoUjian = req.no_ujian;
        p.AgamaId = req.agama_id;
        p.JurusanId = req.jurusan_id;
        p.Nama = req.nama;
        p.Password = req.password;
        p.Status = req.status;
        // Status 0 stands for blocked: it sets the reason and the time here and ends the session
        // in the transaction below.
        const bool blocked = req.status == 0;
        if (blocked) {
            p.BlockReason = req.block_reason;
            p.BlockedAt = std::chrono::system_clock::now();
        } else {
            p.BlockReason.reset();
        }
        std::vector<std::string> tokens;
        // The row and the end of the session are committed together, so a block is not stored
        // while its session lives on.
        Status st = WithTx(ctx, [&](domain::Tx& tx) -> Status {
            if (auto up = r_->PesertaRepository->UpdateDetail(tx, p); !up) {
                return up;
            }
            // A block ends the session at once.
            if (blocked) {
                if (auto ended = EndSessions(tx, {p.Id}, tokens); !ended) {
                    return ended;
                }
            }
            return domain::Ok();
        });
        if (!st) {
            // NoUjianFree is a check and not a lock. If another request takes the number in
            // between, the duplicate shows up here and gets the same answer.
            if (st.error().Is(domain::Error::Kind::kDuplicate)) {
                return domain::ErrNoUjianUsed(req.no_ujian);
            }
            return hai::LogFail(ctx, "[ID:201008-1-595123]", st);
        }
        // The cached identity shows name and number: it is read again.
        if (p.ApiToken) {
            // p still holds the token read before the transaction, so an update without a block
            // refreshes the cache too. After a block the token may be in the list twice, which
            // merely repeats the delete. This must follow the transaction, because EndSessions
            // replaces the list.
            tokens.push_back(*p.ApiToken);
        }
        DropIdentities(tokens);
        return domain::Ok();
    }

    // The tokens come back from the delete itself, since the rows can no longer be asked for them
    // afterwards.
    Status Delete(const base::Ctx& ctx, const std::vector<std::string>& ids) override {
        auto tokens = r_->PesertaRepository->DeleteByIds(ctx, ids);
        if (!tokens) {
            return hai::LogFail(ctx, "[ID:2010500-1-54123]", tokens);
        }
        DropIdentities(*tokens);
        return domain::Ok();
    }

    Status Activate(const base::Ctx& ctx, const std::vector<std::string>& ids) override {
        if (auto st = r_->PesertaRepository->Activate(ctx, ids); !st) {
            return hai::LogFail(ctx, "[ID:201116-2-522123]", st);
        }
        return domain::Ok();
    }

    Status InActivate(const base::Ctx& ctx,
                      const std::vector<std::string>& ids,
                      const std::string& reason) override {
        std::vector<std::string> tokens;
        // Block and EndSessions share one transaction: if clearing the tokens fails, Commit is not
        // reached and the error is returned.
        Status st = WithTx(ctx, [&](domain::Tx& tx) -> Status {
            auto now = std::chrono::system_clock::now();
            if (auto b = r_->PesertaRepository->Block(tx, ids, reason, now); !b) {
                return b;
            }
            return EndSessions(tx, ids, tokens);
        });
        if (!st) {
            return hai::LogFail(ctx, "[ID:201116-1-542123]", st);
        }
        // Reached after a successful commit only, so a failed block leaves the cached identities
        // alone.
        DropIdentities(tokens);
        return domain::Ok();
    }

    Status ReGeneratePassword(const base::Ctx& ctx, const std::vector<std::string>& ids) override {
        auto found = r_->PesertaRepository->FindByIds(ctx, ids);
        if (!found) {
            return hai::LogFail(ctx, "[ID:1709390435]", found);
        }
        // With no participant found there is nothing to change, and this counts as success without
        // opening a transaction.
        if (found->empty()) {
            return domain::Ok();
        }
        std::vector<std::string> tokens;
        Status st = WithTx(ctx, [&](domain::Tx& tx) -> Status {
            auto now = std::chrono::system_clock::now();
            // Goes through the rows found and not through the ids asked for, so unknown ids are
            // passed over. If the third of five passwords fails, the function returns before
            // Commit and none of the tokens are dropped from the cache.
            for (const auto& p : *found) {
                auto pw = util::GenerateRandomString(kPasswordLength);
                // A short result is refused as well as a failed one, so each password set here has
                // exactly kPasswordLength characters.
                if (!pw || pw->size() != kPasswordLength) {
                    return domain::ErrPasswordCreate();
                }
                if (auto set = r_->PesertaRepository->SetPassword(tx, p.Id, *pw, now); !set) {
                    return set;
                }
            }
            // New passwords end the running sessions, so the participants have to log in again.
            return EndSessions(tx, Ids(*found), tokens);
        });
        if (!st) {
            return hai::LogFail(ctx, "[ID:1709390497]", st);
        }
        DropIdentities(tokens);
        return domain::Ok();
    }

    Status StoreFromExcel(const base::Ctx& ctx, const std::string& path) override {
        auto wb = util::xlsx::Workbook::Open(path);
        if (!wb) {
            return hai::LogFail(ctx, "[ID:201017-1-484123]", wb);
        }
        // The read-only archive is released with wb on every way out.
        return Import(ctx, *wb);
    }

    // The archive is read and its photos written on the worker pool from a
    // fiber; its one statement waits there too.
    Status BulkPhoto(const base::Ctx& ctx, const std::string& path) override {
        return base::Blocking([&]() -> Status {
            int err = 0;
            zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
            if (za == nullptr) {
                // zip_open has no archive to ask for its error when it fails, so the message is
                // built from the code in err. The error object has to be released by
                // zip_error_fini after the text has been copied.
                zip_error_t ze;
                zip_error_init_with_code(&ze, err);
                domain::Error e = domain::Internal(std::string("zip: ") + zip_error_strerror(&ze));
                zip_error_fini(&ze);
                hai::Error(ctx, "[ID:201222-4-057023]", e.What());
                return e;
            }
            Status st = Unpack(ctx, za);
            // Closes the archive without writing to it. Unpack reports failures by its return
            // value, so its early returns come through here too.
            zip_discard(za);
            return st;
        });
    }

private:
    // Refuses a number that another participant than own_id holds.
    Status NoUjianFree(const base::Ctx& ctx, const std::string& no, const std::string& own_id) {
        // With an empty own_id, as Store passes it, a number that has a holder is refused. With
        // the id of the holder, as in Update, the same number is accepted.
        auto holder = r_->PesertaRepository->FindByNoUjian(ctx, no);
        if (!holder) {
            return hai::LogFail(ctx, "[ID:201023-1-474123]", holder);
        }
        if (!holder->Id.empty() && holder->Id != own_id) {
            return domain::ErrNoUjianUsed(no);
        }
        return domain::Ok();
    }

    // Runs f in one transaction and commits only if f succeeds; otherwise f's error is returned
    // without a commit. A failed commit is returned as well, so callers may treat success as
    // stored and go on to the cache.
    template <typename F>
    Status WithTx(const base::Ctx& ctx, F&& f) {
        auto opened = r_->DbRepository->Begin(ctx);
        if (!opened) {
            return opened.error();
        }
        repository::TxScope tx(ctx, std::move(*opened));
        if (auto st = f(*tx); !st) {
            return st;
        }
        return tx.Commit();
    }

    // Failures are not reported: the token is already gone from the row.
    // Clears the sessions of ids inside tx; their tokens are kept for the
    // cache to drop once the transaction stands.
    Status EndSessions(domain::Tx& tx,
                       const std::vector<std::string>& ids,
                       std::vector<std::string>& tokens) {
        auto cleared = r_->PesertaRepository->SetNullApiTokenByIds(tx, ids);
        if (!cleared) {
            return cleared.error();
        }
        // Replaces what tokens held before, so a caller that adds its own must do so after this
        // call.
        tokens = std::move(*cleared);
        return domain::Ok();
    }

    // To be called once the rows have changed for good. The key must be built with the same prefix
    // the identities are cached under.
    void DropIdentities(const std::vector<std::string>& tokens) {
        for (const auto& t : tokens) {
            (void)r_->CacheGeneralRepository->Delete(std::string(domain::kPesertaIdentityPrefix) +
                                                     t);
        }
    }

    static std::string Lookup(const std::unordered_map<std::string, std::string>& m,
                              const std::string& key) {
        auto it = m.find(key);
        return it == m.end() ? std::string() : it->second;
    }

    // A participant read from the sheet whose codes still have to be turned into ids. Keeping the
    // codes beside it allows one lookup for the whole sheet in place of one for each row.
    struct Row {
        Peserta p;
        std::string agama_code, jurusan_code;
    };

    Status Import(const base::Ctx& ctx, util::xlsx::Workbook& wb) {
        auto rows = wb.SheetRows(helper::kImportSheet);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201017-1-484123]", rows);
        }
        std::vector<Row> read;
        std::vector<std::string> nos;
        std::set<std::string> agama_codes, jurusan_codes;
        auto now = std::chrono::system_clock::now();
        // Row 0 is the heading, so data starts at index 1. The columns are session, exam number,
        // name, password, jurusan code and agama code.
        for (std::size_t i = 1; i < rows->size(); ++i) {
            const auto& cells = (*rows)[i];
            // Stored cells count, values or not: a row of six stored but
            // empty cells is the end of the data, not a broken row.
            if (cells.stored_size() < 6) {
                return domain::ErrTemplateRows();
            }
            // The first blank row ends the import, and rows below it are not read.
            if (util::CheckAllEmpty(cells[0], cells[1], cells[2], cells[3], cells[4], cells[5])) {
                break;
            }
            Row r;
            r.p.Id = util::NewUUID();
            // A session that is not a whole number becomes 0 and does not stop the import.
            r.p.Sesi = WholeOrZero(cells[0]);
            r.p.NoUjian = cells[1];
            r.p.Nama = cells[2];
            r.p.Password = cells[3];
            r.p.Status = 1;
            r.p.CreatedAt = now;
            r.jurusan_code = cells[4];
            r.agama_code = cells[5];
            nos.push_back(r.p.NoUjian);
            // Blank codes are left out of the lookup.
            if (!r.jurusan_code.empty()) {
                jurusan_codes.insert(r.jurusan_code);
            }
            if (!r.agama_code.empty()) {
                agama_codes.insert(r.agama_code);
            }
            read.push_back(std::move(r));
        }
        // The three lookups cover the whole sheet and come before the first save.
        auto stored = r_->PesertaRepository->FindByNoUjians(ctx, nos);
        if (!stored) {
            return hai::LogFail(ctx, "[ID:201023-1-474123]", stored);
        }
        auto jurusans =
            r_->JurusanRepository->FindByCodes(ctx, {jurusan_codes.begin(), jurusan_codes.end()});
        if (!jurusans) {
            return hai::LogFail(ctx, "[ID:201023-1-484123]", jurusans);
        }
        auto agamas =
            r_->AgamaRepository->FindByCodes(ctx, {agama_codes.begin(), agama_codes.end()});
        if (!agamas) {
            return hai::LogFail(ctx, "[ID:201023-1-494123]", agamas);
        }
        // Of two rows of one code the last one read names it.
        std::set<std::string> taken;
        for (const auto& p : *stored) {
            taken.insert(p.NoUjian);
        }
        std::map<std::string, std::string> jurusan_ids, agama_ids;
        for (const auto& j : *jurusans) {
            jurusan_ids[j.Kode] = j.Id;
        }
        for (const auto& a : *agamas) {
            agama_ids[a.Kode] = a.Id;
        }
        std::vector<Peserta> list;
        list.reserve(read.size());
        // Each row is checked before any is saved, so one bad row refuses the whole sheet and
        // stores nothing.
        for (auto& r : read) {
            // A number stored already, or met in an earlier row.
            if (!taken.insert(r.p.NoUjian).second) {
                return domain::ErrNoUjianUsed(r.p.NoUjian);
            }
            auto a = agama_ids.find(r.agama_code);
            if (a == agama_ids.end()) {
                return domain::ErrAgamaNotFound(r.agama_code);
            }
            auto j = jurusan_ids.find(r.jurusan_code);
            if (j == jurusan_ids.end()) {
                return domain::ErrJurusanNotFound(r.jurusan_code);
            }
            r.p.AgamaId = a->second;
            r.p.JurusanId = j->second;
            list.push_back(std::move(r.p));
        }
        if (auto st = r_->PesertaRepository->Save(ctx, list); !st) {
            // Another request stored one of the numbers since the lookup.
            if (st.error().Is(domain::Error::Kind::kDuplicate)) {
                // The save does not tell which number clashed, so the numbers are looked up again
                // and the first one found is named. If that lookup fails or finds nothing, the
                // original error is logged and returned.
                if (auto now_stored = r_->PesertaRepository->FindByNoUjians(ctx, nos);
                    now_stored && !now_stored->empty()) {
                    return domain::ErrNoUjianUsed(now_stored->front().NoUjian);
                }
            }
            return hai::LogFail(ctx, "[ID:201023-1-584123]", st);
        }
        return domain::Ok();
    }

    // Checks every entry's name and the archive's size first; the photos go
    // to a staging folder and are moved into place only when all of them
    // were read, so a refused archive leaves nothing.
    Status Unpack(const base::Ctx& ctx, zip_t* za) {
        zip_int64_t n = zip_get_num_entries(za, 0);
        // An archive with exactly 5000 entries is still accepted.
        if (n > kMaxArchiveEntries) {
            return domain::ErrPhotoCount();
        }
        std::uint64_t declared = 0;
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            // A missing name becomes "" and is refused by SafeEntryName, so the second pass can
            // build a string from the same call without a null check.
            std::string name = raw == nullptr ? "" : raw;
            if (!SafeEntryName(name) || IsLink(za, static_cast<zip_uint64_t>(i))) {
                hai::Error(ctx, "[ID:201222-1-067023]", "Invalid Path: " + name);
                return domain::ErrPhotoName(name);
            }
            zip_stat_t zs;
            // An entry whose size is not known adds nothing here; CopyEntry counts what it really
            // unpacks.
            if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &zs) == 0 &&
                (zs.valid & ZIP_STAT_SIZE)) {
                declared += zs.size;
            }
        }
        if (declared > kMaxArchiveBytes) {
            return domain::ErrPhotoSize();
        }

        const fs::path root =
            cfg_->Storage.Path.empty() ? fs::path(".") : fs::path(cfg_->Storage.Path);
        std::error_code ec;
        // This creates missing parents too, and with them the storage root, which mkdtemp needs to
        // exist.
        fs::create_directories(root / kArchiveFolder, ec);
        Staging staging;
        // The staging folder sits under the storage root like the target, because a rename cannot
        // move a file from one file system to another.
        std::string tmpl = (root / ".zux-photo-XXXXXX").string();
        // mkdtemp writes the final name over the six X characters, so it needs the string's own
        // buffer.
        if (::mkdtemp(tmpl.data()) == nullptr) {
            domain::Error e = domain::ErrPhotoFolder();
            hai::Error(ctx, "[ID:201222-1-077023]", e.What());
            return e;
        }
        staging.path = tmpl;

        std::map<std::string, std::string> photos;  // key: exam number
        std::vector<std::string> staged;
        // Shared by all calls of CopyEntry below, so the limit holds for the archive as a whole
        // and not for each photo.
        std::uint64_t total = 0;
        for (zip_int64_t i = 0; i < n; ++i) {
            std::string raw = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (raw.ends_with("/")) {
                continue;  // folders come with their files
            }
            std::string name = util::PathClean(raw);
            auto copied =
                CopyEntry(ctx, za, static_cast<zip_uint64_t>(i), staging.path, name, total);
            if (!copied) {
                return copied.error();
            }
            if (!*copied) {
                hai::Warn(ctx, "bukan gambar PNG atau JPEG, dilewati: " + name);
                continue;
            }
            staged.push_back(name);
            // "kelas-a/0012.jpg" is recorded under "0012" as "zux-output-photo/kelas-a/0012.jpg".
            // If "kelas-b/0012.png" follows, it takes over that number, as the last photo read
            // wins.
            photos[PhotoKey(name)] = std::string(kArchiveFolder) + "/" + name;
        }
        for (const auto& name : staged) {
            fs::path dest = root / kArchiveFolder / name;
            fs::create_directories(dest.parent_path(), ec);
            if (ec) {
                hai::Error(ctx, "[ID:201222-1-077023]", ec.message());
                return domain::Internal(ec.message());
            }
            // A photo from an earlier archive with the same path is replaced.
            fs::rename(fs::path(staging.path) / name, dest, ec);
            if (ec) {
                hai::Error(ctx, "[ID:201222-2-077023]", ec.message());
                return domain::Internal(ec.message());
            }
        }
        // The two lists run in parallel: the photo at an index belongs to the number at that
        // index. The rows are set after the moves, so they do not name a photo that is still in
        // staging.
        std::vector<std::string> nos, avas;
        for (auto& [no, ava] : photos) {
            nos.push_back(no);
            avas.push_back(ava);
        }
        if (auto st = r_->PesertaRepository->SetAvaByNoUjians(ctx, nos, avas); !st) {
            return hai::LogFail(ctx, "[ID:201222-5-077023]", st);
        }
        return domain::Ok();
    }

    // Copies one entry below dir when its bytes are a PNG or JPEG image;
    // false when it is not one. total counts what the archive has given so
    // far, since an archive can understate its sizes.
    Result<bool> CopyEntry(const base::Ctx& ctx,
                           zip_t* za,
                           zip_uint64_t i,
                           const std::string& dir,
                           const std::string& name,
                           std::uint64_t& total) {
        zip_file_t* zf = zip_fopen_index(za, i, 0);
        if (zf == nullptr) {
            domain::Error e = domain::Internal(std::string("zip: ") + zip_strerror(za));
            hai::Error(ctx, "[ID:201222-3-077023]", e.What());
            return e;
        }
        // Closes the entry on each return below, including the one for content that is not an
        // image.
        struct Closer {
            zip_file_t* f;
            ~Closer() { zip_fclose(f); }
        } closer{zf};
        std::string buf(64 * 1024, '\0');
        // The first piece, up to 65536 bytes, serves twice: its head decides whether this is an
        // image, and the loop below then writes the same bytes before reading more.
        zip_int64_t got = zip_fread(zf, buf.data(), buf.size());
        if (got < 0) {
            domain::Error e = domain::Internal(std::string("zip: ") + zip_file_strerror(zf));
            hai::Error(ctx, "[ID:201222-4-077023]", e.What());
            return e;
        }
        // Returns before a file is created or total is raised, so a skipped entry leaves no trace
        // in staging and does not use up the limit.
        if (!IsImage(std::string_view(buf.data(), static_cast<std::size_t>(got)))) {
            return false;
        }
        fs::path dest = fs::path(dir) / name;
        std::error_code ec;
        // An error here is not lost: without the folder the open below fails and reports it.
        fs::create_directories(dest.parent_path(), ec);
        // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, so the
        // photo is not written through one.
        int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            domain::Error e = domain::ErrPhotoWrite(name);
            hai::Error(ctx, "[ID:201222-2-077023]", e.What());
            return e;
        }
        struct FdCloser {
            int fd;
            ~FdCloser() { ::close(fd); }
        } fd_closer{fd};
        (void)::fchmod(fd, 0644);
        while (got > 0) {
            total += static_cast<std::uint64_t>(got);
            // Checked before the piece is written, so the bytes that go over the limit do not
            // reach the disk. The error ends the whole unpacking, and Staging removes what was
            // written so far.
            if (total > kMaxArchiveBytes) {
                return domain::ErrPhotoSize();
            }
            const char* p = buf.data();
            auto left = static_cast<std::size_t>(got);
            while (left > 0) {
                // write may take part of the piece; p and left then move on by that part, and the
                // loop asks for the rest.
                ssize_t w = ::write(fd, p, left);
                if (w <= 0) {
                    domain::Error e = domain::ErrPhotoWrite(name);
                    hai::Error(ctx, "[ID:201222-4-077023]", e.What());
                    return e;
                }
                p += w;
                left -= static_cast<std::size_t>(w);
            }
            got = zip_fread(zf, buf.data(), buf.size());
            // A damaged entry can fail after good pieces were written. The error keeps the partial
            // photo from being moved into place.
            if (got < 0) {
                domain::Error e = domain::Internal(std::string("zip: ") + zip_file_strerror(zf));
                hai::Error(ctx, "[ID:201222-4-077023]", e.What());
                return e;
            }
        }
        return true;
    }

    // Borrowed, like the two below.
    container::Repository* r_;
    container::Helper* h_;
    const config::Config* cfg_;
};

}  // namespace

std::unique_ptr<domain::PesertaService> NewPeserta(container::Repository* r,
                                                   container::Helper* h,
                                                   const config::Config* cfg) {
    return std::make_unique<pesertaService>(r, h, cfg);
}

}  // namespace service
