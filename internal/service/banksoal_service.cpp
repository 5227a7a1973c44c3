/*
 * Implements the everyday work on question banks: creating, editing, deleting, locking, listing
 * and previewing them, and keeping their support entries. Edits, deletions and support changes
 * load the row through one shared check of existence and permission, then write the changed row
 * back or delete it. Listings collect the ids they need, fetch the related rows in bulk and join
 * them in memory. Copying, transfer, backup and restore are forwarded to the bank_copy functions.
 * After an update or deletion, a background task may put the earlier record in the trash.
 */
#include "internal/service/banksoal_service.hpp"

#include <array>
#include <chrono>
#include <map>
#include <set>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/competence.hpp"
#include "domain/jawaban_peserta.hpp"
#include "domain/matpel.hpp"
#include "domain/media.hpp"
#include "domain/role.hpp"
#include "domain/soal.hpp"
#include "domain/storage.hpp"
#include "domain/trash.hpp"
#include "domain/user.hpp"
#include "dto/auth.hpp"
#include "dto/tipe_soal.hpp"
#include "internal/base/fiber.hpp"
#include "internal/config/config.hpp"
#include "internal/service/banksoal_copy.hpp"
#include "internal/util/background_tasks.hpp"
#include "internal/util/bcrypt.hpp"
#include "internal/util/field_json.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/record.hpp"
#include "internal/util/strings.hpp"
#include "internal/util/timefmt.hpp"

namespace service {

namespace {

using domain::Banksoal;
using domain::Result;
using domain::Status;
using Supports = std::vector<dto::BanksoalSupportData>;

// The bcrypt cost is a power of two: 10 means 1024 rounds, and each step up doubles the time of
// every lock and unlock.
constexpr int kLockCost = 10;
// The sum that the percentages of all question types must reach when a bank is created without a
// competence.
constexpr int kFullPercent = 100;

// Turns an empty request value into a null column instead of storing an empty string.
std::optional<std::string> NullIfEmpty(const std::string& s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

// Maps a question type to its column: type n sits at index n - 1, so type 3 uses entry 2,
// Code03Max. The order must follow the type numbers. If kTipeSoalCount grows without a new entry
// here, the last slots become null member pointers, and using one is undefined.
const std::array<std::int64_t Banksoal::*, dto::kTipeSoalCount> kMaxColumns = {
    &Banksoal::Code01Max, &Banksoal::Code02Max, &Banksoal::Code03Max, &Banksoal::Code04Max,
    &Banksoal::Code05Max, &Banksoal::Code06Max, &Banksoal::Code07Max, &Banksoal::Code08Max,
    &Banksoal::Code09Max, &Banksoal::Code10Max, &Banksoal::Code11Max, &Banksoal::Code12Max,
    &Banksoal::Code13Max, &Banksoal::Code14Max, &Banksoal::Code15Max, &Banksoal::Code16Max};

// Walks the type table and copies each counter to the column of the same type number. A type
// numbered 4, for example, is written to Code04Max.
void SetMaxima(Banksoal& b, const dto::TipeSoalCounter& c) {
    for (const auto& t : dto::kTipeSoals) {
        b.*kMaxColumns[t.number - 1] = c.*t.counter;
    }
}

// The inverse of SetMaxima. The columns are 64-bit and the cast narrows to int, so a value comes
// back unchanged only within the range of int.
dto::TipeSoalCounter Maxima(const Banksoal& b) {
    dto::TipeSoalCounter c;
    for (const auto& t : dto::kTipeSoals) {
        c.*t.counter = static_cast<int>(b.*kMaxColumns[t.number - 1]);
    }
    return c;
}

// A stored text that does not parse reads as the empty value.
dto::TipeSoalCounter ParsePersen(const std::optional<std::string>& text) {
    dto::TipeSoalCounter c;
    if (text && !text->empty()) {
        auto parsed = util::json::FromJson<dto::TipeSoalCounter>(*text);
        if (parsed) {
            c = *parsed;
        }
    }
    return c;
}

// Null, empty and unparsable text all read as an empty list, and so does the null literal that
// SupportsJson writes for an emptied list. Callers therefore need no error path.
Supports ParseSupports(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return {};
    }
    auto parsed = util::json::FromJson<Supports>(*text);
    return parsed ? *parsed : Supports{};
}

// An emptied list is stored as the JSON literal null. Supports of some MiB
// take milliseconds to write: from a fiber that is done on the worker pool.
std::string SupportsJson(const Supports& list) {
    if (list.empty()) {
        return "null";
    }
    std::size_t bytes = 0;
    for (const auto& s : list) {
        bytes += s.value.size();
    }
    // The sum of the value sizes is a cheap estimate made before serialising; the other fields are
    // not counted. Two values of 131072 bytes reach the limit of 262144. The lambda may hold list
    // by reference because its result is awaited here.
    if (bytes >= 256 * 1024) {
        return base::Blocking([&] { return util::json::ToJson(list); });
    }
    return util::json::ToJson(list);
}

// Apart from the background tasks the service keeps no state of its own between calls: every
// operation reads its rows afresh from the repositories.
class banksoalService final : public domain::BanksoalService {
public:
    banksoalService(container::Repository* r, container::Helper* h, const config::Config* cfg)
        : r_(r), h_(h), cfg_(cfg) {}

    Status AddSupport(const base::Ctx& ctx,
                      const std::string& id,
                      const dto::BanksoalSupportData& entry) override {
        auto found = ChangeableBank(ctx, id, "[ID:201117-1-113123]");
        if (!found) {
            return found.error();
        }
        Supports list = ParseSupports(found->Supports);
        dto::BanksoalSupportData e = entry;
        // Only these two types have their value converted by the storage helper before it is
        // stored; for other types the value is kept as sent.
        if (e.type == "SP_REFERENCE" || e.type == "LT_DIRECT") {
            e.value = h_->StorageHelper->ReverseAssetPath(e.value);
        }
        list.push_back(std::move(e));
        found->Supports = SupportsJson(list);
        // The limit applies to the serialised text of the whole list, with JSON punctuation and
        // escapes included, not to the new entry alone. Only the local copy has changed at this
        // point, so a refusal leaves the stored row as it was.
        if (found->Supports->size() > dto::kSupportsMax) {
            return domain::ErrValidation();
        }
        if (auto st = r_->BanksoalRepository->Update(ctx, *found); !st) {
            return hai::LogFail(ctx, "[ID:201117-1-153123]", st);
        }
        return domain::Ok();
    }

    Status Delete(const base::Ctx& ctx, const std::string& id) override {
        auto found = ChangeableBank(ctx, id, "[ID:201017-1-368123]");
        if (!found) {
            return found.error();
        }
        if (auto st = r_->BanksoalRepository->DeleteById(ctx, id); !st) {
            return hai::LogFail(ctx, "[ID:201017-1-378123]", st);
        }
        // Started only after the deletion has succeeded. The record loaded for the permission
        // check is handed over, because the row can no longer be relied on to be there.
        AfterChange("DELETE_QUESTION_BANK", std::move(*found));
        return domain::Ok();
    }

    Status DeleteSupport(const base::Ctx& ctx,
                         const std::string& id,
                         const std::string& code) override {
        auto found = ChangeableBank(ctx, id, "[ID:201117-1-173123]");
        if (!found) {
            return found.error();
        }
        Supports kept;
        // The temporary list lives until the loop ends, so its entries can be moved out. Every
        // entry with the given code is dropped, duplicates included; an unknown code rewrites the
        // same entries and still succeeds.
        for (auto& e : ParseSupports(found->Supports)) {
            if (e.code != code) {
                kept.push_back(std::move(e));
            }
        }
        found->Supports = SupportsJson(kept);
        if (auto st = r_->BanksoalRepository->Update(ctx, *found); !st) {
            return hai::LogFail(ctx, "[ID:201117-2-173123]", st);
        }
        return domain::Ok();
    }

    Status Duplicate(const base::Ctx& ctx, const std::string& id) override {
        return bank_copy::Duplicate(Copy(), ctx, id);
    }

    Status Paste(const base::Ctx& ctx, const dto::BanksoalPasteReq& req) override {
        return bank_copy::Paste(Copy(), ctx, req);
    }

    Status Transfer(const base::Ctx& ctx, const dto::BanksoalTransfer& req) override {
        return bank_copy::Transfer(Copy(), ctx, req);
    }

    Result<std::string> Backup(const base::Ctx& ctx, const std::string& id) override {
        return bank_copy::Backup(Copy(), ctx, id);
    }

    Status Restore(const base::Ctx& ctx, const std::string& path) override {
        return bank_copy::Restore(Copy(), ctx, path);
    }

    Result<dto::Pagination<dto::BanksoalData>> Index(const base::Ctx& ctx,
                                                     const dto::QueryBanksoal& q) override {
        dto::QueryBanksoal query = q;
        // For other roles the author filter sent with the request is overwritten with the caller's
        // own id, so it cannot be used to ask for someone else's banks. kRoleEvil keeps the filter
        // it sent.
        if (ctx.Role() != domain::kRoleEvil) {
            query.AuthorID = ctx.UserId();
        }
        auto page = r_->BanksoalRepository->Paginate(ctx, query);
        if (!page) {
            return hai::LogFail(ctx, "[ID:201221-2-527023]", page);
        }
        // Sets remove repeated ids: twenty banks that share one MatpelId lead to a lookup of a
        // single id. Null and empty ids are left out, since they name no row.
        std::set<std::string> matpel_ids, competence_ids, author_ids;
        std::vector<std::string> bank_ids;
        for (const auto& b : page->data) {
            bank_ids.push_back(b.Id);
            if (b.MatpelId && !b.MatpelId->empty()) {
                matpel_ids.insert(*b.MatpelId);
            }
            if (b.CompetenceId && !b.CompetenceId->empty()) {
                competence_ids.insert(*b.CompetenceId);
            }
            if (b.Author && !b.Author->empty()) {
                author_ids.insert(*b.Author);
            }
        }
        std::map<std::string, std::string> matpel_names, author_names;
        std::map<std::string, domain::Competence> competences;
        std::map<std::string, dto::TipeSoalCounter> inputted;
        // Each lookup is skipped when there are no ids for it. A lookup that fails ends the whole
        // listing, unlike in Preview and Show, where a failed name lookup leaves the name empty.
        if (!matpel_ids.empty()) {
            auto list =
                r_->MatpelRepository->FindByIds(ctx, {matpel_ids.begin(), matpel_ids.end()});
            if (!list) {
                return hai::LogFail(ctx, "[ID:201221-3-527023]", list);
            }
            for (const auto& m : *list) {
                matpel_names[m.Id] = m.Nama.value_or("");
            }
        }
        if (!bank_ids.empty()) {
            auto counts = r_->SoalRepository->Inputted(ctx, bank_ids);
            if (!counts) {
                return hai::LogFail(ctx, "[ID:201221-4-527023]", counts);
            }
            for (const auto& row : *counts) {
                const int type = row.TipeSoal.value_or(0);
                // A null type becomes 0 and is skipped. The range test is needed because type - 1
                // indexes the table below: type 1 uses entry 0, while 0 or a number above the
                // count would reach outside it.
                if (type < 1 || type > dto::kTipeSoalCount) {
                    continue;
                }
                // The first row of a bank creates its counter entry. Totals are assigned, not
                // added, so the query must give one row for each bank and type; a second one would
                // replace the first.
                inputted[row.BanksoalId].*dto::kTipeSoals[type - 1].counter = row.Total.value_or(0);
            }
        }
        if (!competence_ids.empty()) {
            auto list = r_->CompetenceRepository->FindByIds(
                ctx, {competence_ids.begin(), competence_ids.end()});
            if (!list) {
                return hai::LogFail(ctx, "[ID:201221-5-527023]", list);
            }
            for (auto& c : *list) {
                // std::move is only a cast, so the key is read from c.Id before the assignment
                // moves the row's contents away.
                competences[c.Id] = std::move(c);
            }
        }
        if (!author_ids.empty()) {
            auto list = r_->UserRepository->FindByIds(ctx, {author_ids.begin(), author_ids.end()});
            if (!list) {
                return hai::LogFail(ctx, "[ID:1731731700]", list);
            }
            for (const auto& u : *list) {
                author_names[u.Id] = u.Name;
            }
        }
        // The reply starts from the repository's page, and its rows are appended below in the same
        // order.
        auto out = dto::SamePage<dto::BanksoalData>(*page);
        for (const auto& b : page->data) {
            dto::BanksoalData d;
            d.id = b.Id;
            d.competence_id = b.CompetenceId.value_or("");
            // An id whose row was not found leaves the code and name at their defaults, and the
            // bank is still listed. The other joins below work the same way.
            if (auto it = competences.find(d.competence_id); it != competences.end()) {
                d.competence_code = it->second.Code;
                d.competence_name = it->second.Name;
            }
            d.kode_banksoal = b.KodeBanksoal;
            d.jumlah_soal = Maxima(b);
            d.is_locked = b.IsLocked;
            d.lock_by = b.LockBy.value_or("");
            d.persen = ParsePersen(b.Persen);
            if (auto it = inputted.find(b.Id); it != inputted.end()) {
                d.inputted = it->second;
            }
            d.matpel_id = b.MatpelId.value_or("");
            if (auto it = matpel_names.find(d.matpel_id); it != matpel_names.end()) {
                d.matpel_name = it->second;
            }
            d.author = b.Author.value_or("");
            if (auto it = author_names.find(d.author); it != author_names.end()) {
                d.author_name = it->second;
            }
            d.sequence_type = b.SequenceType;
            d.supports = ParseSupports(b.Supports);
            out.data.push_back(std::move(d));
        }
        return out;
    }

    Status Locked(const base::Ctx& ctx, const dto::BaksoalLockReq& req) override {
        if (ctx.UserId().empty()) {
            return domain::ErrUserNotFound();
        }
        // A secret bcrypt would cut must not leave the bank locked with a
        // hash of only its prefix.
        if (req.secret.size() > util::bcrypt::kMaxPasswordBytes) {
            return domain::ErrValidation();
        }
        auto found = r_->BanksoalRepository->FindById(ctx, req.id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201021-1-328123]", found);
        }
        // A missing bank and one that is already locked get the same answer. Refusing the second
        // also keeps a new lock from replacing the holder and hash of the current one.
        if (found->Id.empty() || found->IsLocked) {
            return domain::ErrDataNotFound();
        }
        // bcrypt is slow by design, so the hash is computed only once the bank is known to exist
        // and to be unlocked.
        auto hash = util::bcrypt::Hash(req.secret, kLockCost);
        if (!hash) {
            return hai::LogFail(ctx, "[ID:201021-1-408123]", hash);
        }
        // The flag, the holder and the hash belong together: they are set in one update here and
        // cleared in one update by Unlocked.
        found->IsLocked = true;
        found->LockBy = ctx.UserId();
        found->KeyLock = std::move(*hash);
        if (auto st = r_->BanksoalRepository->Update(ctx, *found); !st) {
            return hai::LogFail(ctx, "[ID:201021-1-408123]", st);
        }
        return domain::Ok();
    }

    Status Save(const base::Ctx& ctx, const dto::BanksoalCreateReq& req) override {
        // Percentages are checked only for a bank without a competence. For example, 60 and 40
        // pass, while 60 and 30 give 90 and are refused before anything is saved.
        if (req.competence_id.empty()) {
            int sum = 0;
            for (const auto& t : dto::kTipeSoals) {
                sum += req.persen.*t.counter;
            }
            if (sum != kFullPercent) {
                return domain::ErrPercent();
            }
        }
        Banksoal b;
        b.Id = util::NewUUID();
        Fill(b, req);
        // Set here and not in Fill, so a later update by someone else does not change the bank's
        // author.
        b.Author = ctx.UserId();
        b.CreatedAt = std::chrono::system_clock::now();
        if (auto st = r_->BanksoalRepository->Save(ctx, b); !st) {
            return hai::LogFail(ctx, "[ID:201221-9-527023]", st);
        }
        // Gives the new bank its media folder, linked by ParentId. The import service looks the
        // folder up by that link, hands its name to the document reader, and refuses a bank that
        // has none. The ULID keeps folder names distinct.
        domain::Media folder;
        folder.Id = util::NewUUID();
        folder.Name = "directory-media-" + util::NewULID();
        folder.IsDirectory = true;
        folder.ParentId = b.Id;
        folder.CreatedAt = std::chrono::system_clock::now();
        if (auto st = r_->MediaRepository->Save(ctx, folder); !st) {
            return hai::LogFail(ctx, "[ID:201017-1-348123]", st);
        }
        return domain::Ok();
    }

    Result<dto::BanksoalPreview> Preview(const base::Ctx& ctx, const std::string& id) override {
        auto found = r_->BanksoalRepository->FindById(ctx, id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201221-6-527023]", found);
        }
        std::vector<domain::Soal> soals;
        // A missing bank skips the read and leaves the list empty, so it ends in ErrNoSoal just
        // like a bank without questions.
        if (!found->Id.empty()) {
            auto read = r_->SoalRepository->FindByBanksoalId(ctx, found->Id,
                                                             static_cast<int>(found->SequenceType));
            if (!read) {
                return hai::LogFail(ctx, "[ID:201221-7-527023]", read);
            }
            soals = std::move(*read);
        }
        if (soals.empty()) {
            return domain::ErrNoSoal();
        }
        std::vector<std::string> soal_ids;
        soal_ids.reserve(soals.size());
        for (const auto& s : soals) {
            soal_ids.push_back(s.Id);
        }
        // One read fetches the options of all questions. They are then grouped by question id, and
        // within a question they keep the order in which the rows arrived.
        auto rows = r_->JawabanSoalRepository->FindBySoalIds(ctx, soal_ids);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201221-8-527023]", rows);
        }
        const std::string& base = cfg_->Server.ServerAssetURL;
        std::map<std::string, std::vector<dto::JawabanSoalData>> options;
        for (const auto& j : *rows) {
            // Option texts, and question texts further down, pass through the image replacer with
            // the asset server's URL before they go out.
            options[j.SoalId].push_back(
                {j.Id, j.SoalId, util::ImageTemplateReplacer(j.TextJawaban.value_or(""), base),
                 j.Correct, j.LabelMark.value_or("")});
        }
        dto::BanksoalPreview out;
        auto& b = out.banksoal;
        b.id = found->Id;
        b.kode_banksoal = found->KodeBanksoal;
        b.competence_id = found->CompetenceId.value_or("");
        b.sequence_type = found->SequenceType;
        b.jumlah_soal = Maxima(*found);
        b.persen = ParsePersen(found->Persen);
        // The names are for display: a failed read leaves them empty.
        if (found->MatpelId && !found->MatpelId->empty()) {
            auto m = r_->MatpelRepository->FindById(ctx, *found->MatpelId);
            // matpel_id is filled only when its row is found, whereas competence_id is taken from
            // the bank and stays set even if its lookup fails.
            if (m && !m->Id.empty()) {
                b.matpel_id = m->Id;
                b.matpel_name = m->Nama.value_or("");
            }
        }
        if (!b.competence_id.empty()) {
            if (auto c = r_->CompetenceRepository->FindById(ctx, b.competence_id)) {
                b.competence_code = c->Code;
                b.competence_name = c->Name;
            }
        }
        out.soal.reserve(soals.size());
        for (const auto& s : soals) {
            dto::SoalData d;
            d.id = s.Id;
            d.banksoal_id = s.BanksoalId;
            d.tipe_soal = s.TipeSoal;
            d.case_sensitive = s.CaseSensitive;
            d.pertanyaan = util::ImageTemplateReplacer(s.Pertanyaan, base);
            d.layout = s.Layout;
            d.absolute_eval = s.AbsoluteEval;
            d.created_at = s.CreatedAt ? util::FormatDateTime(*s.CreatedAt) : "";
            if (s.Supports && !s.Supports->empty()) {
                // A question's supports are an object of string pairs, not a list like the bank's.
                // Text that does not parse leaves them at their default, and the question is still
                // shown.
                auto parsed = util::json::FromJson<std::map<std::string, std::string>>(*s.Supports);
                if (parsed) {
                    d.supports = std::move(*parsed);
                }
            }
            if (auto it = options.find(s.Id); it != options.end()) {
                // The group can be moved out because question ids are distinct, so no later
                // question needs it.
                d.jawabans = std::move(it->second);
            }
            d.competence_item_id = s.CompetenceItemId.value_or("");
            out.soal.push_back(std::move(d));
        }
        return out;
    }

    // Short list for choosing a bank. Roles that manage all banks get every bank the repository
    // finds, others the ones found under their own user id.
    Result<std::optional<std::vector<dto::BanksoalShort>>> Select(const base::Ctx& ctx) override {
        auto banks = domain::ManagesAll(ctx.Role())
                         ? r_->BanksoalRepository->Find(ctx)
                         : r_->BanksoalRepository->FindByAuthor(ctx, ctx.UserId());
        if (!banks) {
            return hai::LogFail(ctx, "[ID:201221-1-527023]", banks);
        }
        if (banks->empty()) {
            // Having no banks is reported as an optional without a value, not as an empty vector,
            // so callers must test it before use.
            return std::optional<std::vector<dto::BanksoalShort>>{};
        }
        std::set<std::string> ids;
        for (const auto& b : *banks) {
            if (b.MatpelId && !b.MatpelId->empty()) {
                ids.insert(*b.MatpelId);
            }
        }
        std::map<std::string, std::string> names;
        if (!ids.empty()) {
            auto list = r_->MatpelRepository->FindByIds(ctx, {ids.begin(), ids.end()});
            if (!list) {
                return hai::LogFail(ctx, "[ID:1721461115]", list);
            }
            for (const auto& m : *list) {
                names[m.Id] = m.Nama.value_or("");
            }
        }
        std::vector<dto::BanksoalShort> out;
        out.reserve(banks->size());
        for (const auto& b : *banks) {
            // A null MatpelId is looked up as the empty string. Empty ids were kept out of the
            // query, so such a bank normally gets an empty name.
            auto it = names.find(b.MatpelId.value_or(""));
            out.push_back({b.Id, b.KodeBanksoal, it == names.end() ? "" : it->second});
        }
        return std::optional<std::vector<dto::BanksoalShort>>(std::move(out));
    }

    Result<dto::BanksoalInquiry> Show(const base::Ctx& ctx, const std::string& id) override {
        auto found = r_->BanksoalRepository->FindById(ctx, id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201221-10-527023]", found);
        }
        // Here a missing bank is ErrDataNotFound, while Preview answers the same case with
        // ErrNoSoal.
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        dto::BanksoalInquiry out;
        out.id = found->Id;
        out.kode_banksoal = found->KodeBanksoal;
        out.competence_id = found->CompetenceId.value_or("");
        out.matpel_id = found->MatpelId.value_or("");
        out.sequence_type = found->SequenceType;
        out.supports = ParseSupports(found->Supports);
        // The names are for display: a failed read leaves them empty.
        if (!out.matpel_id.empty()) {
            if (auto m = r_->MatpelRepository->FindById(ctx, out.matpel_id)) {
                out.matpel_name = m->Nama.value_or("");
            }
        }
        if (!out.competence_id.empty()) {
            if (auto c = r_->CompetenceRepository->FindById(ctx, out.competence_id)) {
                out.competence_code = c->Code;
                out.competence_name = c->Name;
            }
        }
        return out;
    }

    Status Unlocked(const base::Ctx& ctx, const dto::BaksoalLockReq& req) override {
        if (ctx.UserId().empty()) {
            return domain::ErrUserNotFound();
        }
        auto found = r_->BanksoalRepository->FindById(ctx, req.id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201021-1-568123]", found);
        }
        // The mirror of the test in Locked: a bank that is missing or not locked has nothing to
        // unlock, and both give the same answer.
        if (found->Id.empty() || !found->IsLocked) {
            return domain::ErrDataNotFound();
        }
        // A bcrypt hash carries its own salt and cost, so banks locked under a different kLockCost
        // can still be unlocked after that constant changes.
        if (!util::bcrypt::Verify(req.secret, found->KeyLock.value_or(""))) {
            return domain::ErrWrongSecret();
        }
        found->IsLocked = false;
        found->LockBy.reset();
        found->KeyLock.reset();
        if (auto st = r_->BanksoalRepository->Update(ctx, *found); !st) {
            return hai::LogFail(ctx, "[ID:201021-1-578123]", st);
        }
        return domain::Ok();
    }

    Status Update(const base::Ctx& ctx, const dto::BanksoalCreateReq& req) override {
        auto found = ChangeableBank(ctx, req.id, "[ID:201017-1-288123]");
        if (!found) {
            return found.error();
        }
        // The changes go into a copy, so found still holds the earlier record for AfterChange.
        // Columns that Fill does not touch, such as the author, the lock and the supports, keep
        // the values just read.
        Banksoal b = *found;
        Fill(b, req);
        b.UpdatedAt = std::chrono::system_clock::now();
        if (auto st = r_->BanksoalRepository->Update(ctx, b); !st) {
            return hai::LogFail(ctx, "[ID:201017-1-338123]", st);
        }
        AfterChange("UPDATE_QUESTION_BANK", std::move(*found));
        return domain::Ok();
    }

private:
    // Lends the service's pointers to a bank_copy function for one call; Deps owns nothing.
    bank_copy::Deps Copy() const { return {r_, h_, cfg_}; }

    // The bank the acting user may change: a failed read is logged under
    // read_code; a missing bank and a bank of someone else are refused.
    Result<Banksoal> ChangeableBank(const base::Ctx& ctx,
                                    const std::string& id,
                                    std::string_view read_code) {
        auto found = r_->BanksoalRepository->FindById(ctx, id);
        if (!found) {
            return hai::LogFail(ctx, read_code, found);
        }
        // An empty Id means that no row was found. It is tested before the permission, which needs
        // the author of a real row.
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        if (!domain::MayChangeBank(ctx, found->Author)) {
            return domain::ErrPermission();
        }
        return found;
    }

    // Beside the reply: when participants have answered the bank, its record
    // as it was before the change goes to the trash file. Failures are only
    // logged.
    void AfterChange(std::string action, Banksoal before) {
        // The task can outlive the request, so it owns the action and the record, and it uses a
        // background context instead of the caller's. The reply does not wait for it.
        tasks_.Run([this, action = std::move(action), before = std::move(before)] {
            const base::Ctx bg = base::Ctx::Background();
            const std::string ulid = util::NewULID();
            auto answered = r_->JawabanPesertaRepository->ExistsByBanksoalId(bg, before.Id);
            if (answered && *answered) {
                auto st =
                    r_->TrashRepository->Store(bg, action, ulid, util::json::FieldJson(before));
                if (!st) {
                    hai::Warn(bg, "[ID:1733586199]" + st.error().What());
                }
            }
            // Reached on every path, whether or not a record was stored or storing it failed.
            r_->TrashRepository->Settled(action);
        });
    }

    // The columns that create and update both take from the request.
    static void Fill(Banksoal& b, const dto::BanksoalCreateReq& req) {
        // Author, Id, timestamps, lock and supports are deliberately not set here: a column added
        // to this function is overwritten by every update.
        b.CompetenceId = NullIfEmpty(req.competence_id);
        b.KodeBanksoal = req.kode_banksoal;
        b.SequenceType = req.sequence_type;
        SetMaxima(b, req.jumlah);
        // Kept as JSON text, which ParsePersen turns back into counters.
        b.Persen = util::json::ToJson(req.persen);
        // Taken as sent, without NullIfEmpty, which is why the reading methods test this column
        // for both null and empty.
        b.MatpelId = req.matpel_id;
    }

    // Members are destroyed in reverse order, so tasks_, declared last, goes first, while the
    // pointers its tasks use are still in place.
    container::Repository* r_;
    container::Helper* h_;
    const config::Config* cfg_;
    // The checks still running hold this service.
    util::BackgroundTasks tasks_;
};

}  // namespace

// The caller owns the returned service, but the service only borrows r, h and cfg; they must
// outlive it and its background tasks.
std::unique_ptr<domain::BanksoalService> NewBanksoal(container::Repository* r,
                                                     container::Helper* h,
                                                     const config::Config* cfg) {
    return std::make_unique<banksoalService>(r, h, cfg);
}

}  // namespace service
