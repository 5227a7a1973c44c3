/*
 * Copies, moves and archives question banks through the repositories, with the database, storage
 * helper and backup key reached through Deps. Copying reads the source rows, gives questions and
 * options fresh ids with Renew, and inserts them in one transaction along with a chain row naming
 * the banks they came from. Backup follows that chain to gather the media folders of the bank and
 * its sources, then seals the rows as encrypted JSON and hands them to storage with the folder
 * names. Restore runs the other way: it decrypts the payload, stages the files, stores the
 * remapped rows and only then moves the files into place. Loss of media or chain data during a
 * backup is logged and tolerated, while a failure on the core rows ends the operation.
 */
#include "internal/service/banksoal_copy.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "container/container.hpp"
#include "domain/banksoal_backup.hpp"
#include "domain/banksoal_chain.hpp"
#include "domain/role.hpp"
#include "domain/storage.hpp"
#include "dto/auth.hpp"
#include "internal/base/fiber.hpp"
#include "internal/collection/pointer_id.hpp"
#include "internal/config/config.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/service/archive_restore.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/field_json.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/random.hpp"
#include "internal/util/strings.hpp"
#include "internal/util/timefmt.hpp"

namespace service::bank_copy {

namespace {

namespace fs = std::filesystem;

using domain::Banksoal;
using domain::JawabanSoal;
using domain::Media;
using domain::Result;
using domain::Soal;
using domain::Status;

// Stamped into the payload by Backup; Restore parses the payload without comparing it.
constexpr const char* kVersion = "4.6.3-KORVELA-RELEASE";
constexpr const char* kBackupFolder = "zux-backup";

// "-" and four random characters in upper case; a failing random source
// leaves only the "-".
std::string CodeSuffix() {
    auto drawn = util::GenerateRandomString(4);
    std::string s = drawn ? *drawn : std::string();
    for (auto& c : s) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char may hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return "-" + s;
}

// The comma goes in only once out holds text, so {"B", "A"} gives "B,A", a single id stays bare
// and an empty list gives an empty string.
std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        out += out.empty() ? p : "," + p;
    }
    return out;
}

std::vector<std::string> SoalIds(const std::vector<Soal>& soals) {
    std::vector<std::string> ids;
    ids.reserve(soals.size());
    for (const auto& s : soals) {
        ids.push_back(s.Id);
    }
    return ids;
}

// Gives every question a new id in bank bank_id and every option row of
// those questions a new id under its question's; rows of other questions
// are dropped.
void Renew(std::vector<Soal>& soals,
           std::vector<JawabanSoal>& options,
           const std::string& bank_id) {
    // Filled while the questions are renumbered, because their old ids are gone afterwards and the
    // options still refer to them. The question type is kept as well, since RenewRowId needs it to
    // renew the option row.
    std::map<std::string, std::pair<std::string, int>> renewed;  // old id: new id, type
    for (auto& s : soals) {
        std::string id = util::NewUUID();
        renewed[s.Id] = {id, s.TipeSoal};
        s.Id = std::move(id);
        s.BanksoalId = bank_id;
    }
    std::vector<JawabanSoal> kept;
    kept.reserve(options.size());
    for (auto& o : options) {
        auto it = renewed.find(o.SoalId);
        if (it == renewed.end()) {
            continue;
        }
        // The option takes its new row id before it is moved into kept. For example, an option of
        // question q1, renumbered to n1, ends with SoalId n1 and a UUID of its own.
        collection::RenewRowId(it->second.second, o, util::NewUUID());
        o.SoalId = it->second.first;
        kept.push_back(std::move(o));
    }
    options = std::move(kept);
}

// Logs the error and hands it back, so that a caller can log and return in one statement.
domain::Error Logged(const base::Ctx& ctx, std::string_view loc_id, domain::Error e) {
    hai::Error(ctx, loc_id, e.What());
    return e;
}

// Backup and Restore both call this first, so an unusable key stops them before any row is read or
// any archive is opened.
Status BackupKey(const Deps& d) { return util::CheckBackupKey(d.cfg->Security.BackupKey); }

// A folder name of a payload is one plain element directly under the root.
bool PlainFolderName(const std::string& name) {
    // The name is later joined to the storage root, where "." would mean the root itself, ".." its
    // parent, and a slash or backslash could lead to another level.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

// The folder and the path inside it of an entry named "/<folder>/<path>",
// when folder is one of folders and path holds only plain elements; nullopt
// for anything else (absolute after the leading "/", "..", empty parts,
// other folders).
std::optional<std::pair<std::string, std::string>> EntryPlace(
    const std::string& name, const std::set<std::string>& folders) {
    // A name needs the leading slash and at least one more character. Take "/m1/img/a.png" with m1
    // among the folders: the second slash is at index 3, so folder becomes "m1" and inside becomes
    // "img/a.png".
    if (name.size() < 2 || name.front() != '/') {
        return std::nullopt;
    }
    auto slash = name.find('/', 1);
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    std::string folder = name.substr(1, slash - 1);
    std::string inside = name.substr(slash + 1);
    if (!folders.contains(folder) || inside.empty()) {
        return std::nullopt;
    }
    std::size_t start = 0;
    // Checks inside part by part, here "img" and then "a.png". An empty part is refused too, so
    // "img//a.png" and a name ending in a slash such as "img/" both give nullopt.
    for (;;) {
        auto next = inside.find('/', start);
        std::string part =
            inside.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
        if (next == std::string::npos) {
            break;
        }
        start = next + 1;
    }
    return std::make_pair(folder, inside);
}

using archive::Extract;
using archive::IsLink;
using archive::MakeFolders;
using archive::ReadEntry;
using archive::Staging;
using archive::ZipCloser;
using archive::ZipOpenError;

// The media rows of a restore, remapped: the bank's own folder under the new
// bank, a chain bank's folder only when that bank has none here yet, and
// the files of the kept folders.
std::vector<Media> RemapMedias(const Deps& d,
                               const base::Ctx& ctx,
                               const std::vector<Media>& medias,
                               const std::string& old_bank,
                               const std::string& new_bank) {
    // Folders and files are collected in two passes because a file can come before its folder in
    // medias, and its new parent id is known only once every folder has been seen.
    std::vector<Media> folders, files;
    std::map<std::string, std::string> kept;  // old folder id: new
    for (const auto& m : medias) {
        if (!m.IsDirectory) {
            continue;
        }
        Media row = m;
        // A missing parent id counts as an empty string here and in the lookup below. Only the
        // bank's own folder changes its parent; a folder of a chain bank keeps the parent id it
        // had, because that bank is not renumbered.
        if (m.ParentId.value_or("") == old_bank) {
            row.ParentId = new_bank;
        } else {
            auto present = d.r->MediaRepository->FindByParentId(ctx, m.ParentId.value_or(""));
            if (!present) {
                // A failed lookup is logged and the folder is kept, just as if the bank had none
                // here.
                hai::Error(ctx, "[ID:1733911894]", present.error().What());
            } else if (!present->Id.empty()) {
                // The folder stays out of kept, so the second pass drops its files as well.
                continue;
            }
        }
        row.Id = util::NewUUID();
        kept[m.Id] = row.Id;
        folders.push_back(std::move(row));
    }
    for (const auto& m : medias) {
        if (m.IsDirectory) {
            continue;
        }
        auto it = kept.find(m.ParentId.value_or(""));
        if (it == kept.end()) {
            continue;
        }
        Media row = m;
        row.Id = util::NewUUID();
        row.ParentId = it->second;
        files.push_back(std::move(row));
    }
    // Folders come first in the result, so each kept file follows the row its ParentId refers to.
    folders.insert(folders.end(), std::make_move_iterator(files.begin()),
                   std::make_move_iterator(files.end()));
    return folders;
}

// Inserts the restored rows in one transaction.
Status StoreRestore(const Deps& d,
                    const base::Ctx& ctx,
                    domain::BackupBanksoalData& data,
                    const Banksoal& bank,
                    const std::vector<Media>& medias) {
    // Every statement below runs on tx, and each failure returns before the Commit at the end, so
    // no step is committed alone.
    auto opened = d.r->DbRepository->Begin(ctx);
    if (!opened) {
        return hai::LogFail(ctx, "[ID:1707234654]", opened);
    }
    repository::TxScope tx(ctx, std::move(*opened));
    if (!data.BanksoalChain.Id.empty()) {
        // A new id: the row it came from may still stand in this database.
        domain::BanksoalChain chain{util::NewULID(), bank.Id, data.BanksoalChain.Chain, {}};
        if (auto st = d.r->BanksoalChainRepository->Save(*tx, chain); !st) {
            return hai::LogFail(ctx, "[ID:1733910663]", st);
        }
    }
    if (auto st = d.r->MediaRepository->SaveAll(*tx, medias); !st) {
        return hai::LogFail(ctx, "[ID:1733912681]", st);
    }
    // The subject keeps its id from the payload, so the bank's reference to it still fits. A row
    // already here under that id is left unchanged, and an empty id means the backup carried no
    // subject.
    if (!data.Subject.Id.empty()) {
        auto found = d.r->MatpelRepository->FindById(*tx, data.Subject.Id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:1707234654]", found);
        }
        if (found->Id.empty()) {
            if (auto st = d.r->MatpelRepository->Save(*tx, {data.Subject}); !st) {
                return hai::LogFail(ctx, "[ID:1707234989]", st);
            }
        }
    }
    if (auto st = d.r->BanksoalRepository->Save(*tx, bank); !st) {
        return hai::LogFail(ctx, "[ID:1707234680]", st);
    }
    if (auto st = d.r->SoalRepository->SaveAll(*tx, data.Souls); !st) {
        return hai::LogFail(ctx, "[ID:1707234882]", st);
    }
    if (auto st = d.r->JawabanSoalRepository->SaveAll(*tx, data.SoulsAnswers); !st) {
        return hai::LogFail(ctx, "[ID:1711816469]", st);
    }
    // Competences also keep their ids and never overwrite a present row. The items are checked one
    // by one even when the competence already exists, so an item that is absent here is still
    // added.
    if (!data.Competence.Id.empty()) {
        auto found = d.r->CompetenceRepository->FindById(*tx, data.Competence.Id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:1707235105]", found);
        }
        if (found->Id.empty()) {
            if (auto st = d.r->CompetenceRepository->Save(*tx, {data.Competence}); !st) {
                return hai::LogFail(ctx, "[ID:1707235169]", st);
            }
        }
        for (const auto& item : data.CompetenceItems) {
            auto got = d.r->CompetenceRepository->FindItemById(*tx, item.Id);
            if (!got) {
                return hai::LogFail(ctx, "[ID:1707235105]", got);
            }
            if (got->Id.empty()) {
                if (auto st = d.r->CompetenceRepository->SaveItem(*tx, {item}); !st) {
                    return hai::LogFail(ctx, "[ID:1707235222]", st);
                }
            }
        }
    }
    if (auto st = tx.Commit(); !st) {
        return hai::LogFail(ctx, "[ID:1707235310]", st);
    }
    return domain::Ok();
}

}  // namespace

// Copies a bank with its questions and options under new ids. The source's media rows are not
// copied: the new bank gets an empty folder of its own, and its chain row leads back to the
// folders of the source.
Status Duplicate(const Deps& d, const base::Ctx& ctx, const std::string& id) {
    auto src = d.r->BanksoalRepository->FindById(ctx, id);
    if (!src) {
        return hai::LogFail(ctx, "[ID:201018-1-528123]", src);
    }
    if (src->Id.empty()) {
        return domain::ErrDataNotFound();
    }
    const auto now = std::chrono::system_clock::now();
    // Starts from the whole source row, so whatever is not set below, the author included, carries
    // over. The suffix sets the codes apart: "MTK" with the drawn characters "a7kq" becomes
    // "MTK-A7KQ".
    Banksoal copy = *src;
    copy.Id = util::NewUUID();
    copy.KodeBanksoal = src->KodeBanksoal + CodeSuffix();
    copy.CreatedAt = now;
    copy.UpdatedAt = now;
    Media folder;
    folder.Id = util::NewUUID();
    folder.Name = "directory-media-" + util::NewULID();
    folder.IsDirectory = true;
    folder.ParentId = copy.Id;
    folder.CreatedAt = now;

    auto soals =
        d.r->SoalRepository->FindByBanksoalId(ctx, id, static_cast<int>(src->SequenceType));
    if (!soals) {
        return hai::LogFail(ctx, "[ID:201018-1-558123]", soals);
    }
    // The options are looked up by the old question ids, so this has to come before Renew replaces
    // them.
    auto options = d.r->JawabanSoalRepository->FindBySoalIds(ctx, SoalIds(*soals));
    if (!options) {
        return hai::LogFail(ctx, "[ID:201018-1-578123]", options);
    }
    // Read before the transaction: inside it a failed read would abort the
    // statements after it, and a missing chain only means no older sources.
    std::vector<std::string> chain{src->Id};
    if (auto old = d.r->BanksoalChainRepository->FindByBanksoalId(ctx, src->Id)) {
        chain.insert(chain.end(), old->Chains.begin(), old->Chains.end());
    }
    Renew(*soals, *options, copy.Id);

    auto opened = d.r->DbRepository->Begin(ctx);
    if (!opened) {
        return hai::LogFail(ctx, "[ID:201021-1-068123]", opened);
    }
    repository::TxScope tx(ctx, std::move(*opened));
    if (auto st = d.r->BanksoalRepository->Save(*tx, copy); !st) {
        return hai::LogFail(ctx, "[ID:201021-2-068123]", st);
    }
    if (auto st = d.r->MediaRepository->Save(*tx, folder); !st) {
        return hai::LogFail(ctx, "[ID:201021-3-068123]", st);
    }
    domain::BanksoalChain row{util::NewULID(), copy.Id, Join(chain), {}};
    if (auto st = d.r->BanksoalChainRepository->Save(*tx, row); !st) {
        return hai::LogFail(ctx, "[ID:1707970123]", st);
    }
    if (auto st = d.r->SoalRepository->SaveAll(*tx, *soals); !st) {
        return hai::LogFail(ctx, "[ID:201021-1-088123]", st);
    }
    if (auto st = d.r->JawabanSoalRepository->SaveAll(*tx, *options); !st) {
        return hai::LogFail(ctx, "[ID:201021-2-088123]", st);
    }
    return tx.Commit();
}

// Adds chosen questions to an existing bank, next to those it already has. Both banks must exist,
// and the right to change is checked on the target, the bank that receives the rows.
Status Paste(const Deps& d, const base::Ctx& ctx, const dto::BanksoalPasteReq& req) {
    auto src = d.r->BanksoalRepository->FindById(ctx, req.id);
    if (!src) {
        return hai::LogFail(ctx, "[ID:1707973217]", src);
    }
    if (src->Id.empty()) {
        return domain::ErrDataNotFound();
    }
    auto target = d.r->BanksoalRepository->FindById(ctx, req.target);
    if (!target) {
        return hai::LogFail(ctx, "[ID:1707973124]", target);
    }
    if (target->Id.empty()) {
        return domain::ErrDataNotFound();
    }
    if (!domain::MayChangeBank(ctx, target->Author)) {
        return domain::ErrPermission();
    }
    auto soals = d.r->SoalRepository->FindByIds(ctx, req.soals);
    if (!soals) {
        return hai::LogFail(ctx, "[ID:1707973176]", soals);
    }
    auto options = d.r->JawabanSoalRepository->FindBySoalIds(ctx, SoalIds(*soals));
    if (!options) {
        return hai::LogFail(ctx, "[ID:1707992293]", options);
    }
    // Two banks without a competence compare as equal, since a missing id is read as an empty
    // string on both sides.
    const bool same_competence =
        src->CompetenceId.value_or("") == target->CompetenceId.value_or("");
    const auto now = std::chrono::system_clock::now();
    Renew(*soals, *options, target->Id);
    for (auto& s : *soals) {
        s.CreatedAt = now;
        s.UpdatedAt = now;
        // An item belongs to a competence, so under a target with another competence the reference
        // would point outside it; the question is then stored without an item.
        if (!same_competence) {
            s.CompetenceItemId.reset();
        }
    }

    auto opened = d.r->DbRepository->Begin(ctx);
    if (!opened) {
        return hai::LogFail(ctx, "[ID:1707973428]", opened);
    }
    repository::TxScope tx(ctx, std::move(*opened));
    if (auto st = d.r->SoalRepository->SaveAll(*tx, *soals); !st) {
        return hai::LogFail(ctx, "[ID:1707973428]", st);
    }
    if (auto st = d.r->JawabanSoalRepository->SaveAll(*tx, *options); !st) {
        return hai::LogFail(ctx, "[ID:1707992388]", st);
    }
    // Read on the transaction that also writes the chain. Unlike in Duplicate, a failed read ends
    // the paste, because without the present chain it is unknown whether to insert a row or extend
    // one.
    auto chain = d.r->BanksoalChainRepository->FindByBanksoalId(*tx, target->Id);
    if (!chain) {
        return hai::LogFail(ctx, "[ID:1707973534]", chain);
    }
    // Stays Ok when the chain already names the source, which needs no write. Otherwise a bank
    // without a chain row gets a new one, and an existing row is extended.
    Status stored = domain::Ok();
    if (chain->Id.empty()) {
        stored = d.r->BanksoalChainRepository->Save(
            *tx, domain::BanksoalChain{util::NewULID(), target->Id, src->Id, {}});
    } else if (std::find(chain->Chains.begin(), chain->Chains.end(), src->Id) ==
               chain->Chains.end()) {
        // Whole entries are compared: one id inside another is no match.
        std::string old = chain->Chain.value_or("");
        // Appends at the end: "A,B" and source C give "A,B,C". An empty chain takes the id alone,
        // which avoids a leading comma.
        chain->Chain = old.empty() ? src->Id : old + "," + src->Id;
        stored = d.r->BanksoalChainRepository->Update(*tx, *chain);
    }
    if (!stored) {
        return hai::LogFail(ctx, "[ID:1707973599]", stored);
    }
    return tx.Commit();
}

Status Transfer(const Deps& d, const base::Ctx& ctx, const dto::BanksoalTransfer& req) {
    auto bank = d.r->BanksoalRepository->FindById(ctx, req.id);
    if (!bank) {
        return hai::LogFail(ctx, "[ID:1731734195]", bank);
    }
    if (bank->Id.empty()) {
        hai::Error(ctx, "[ID:1731734221]", domain::ErrDataNotFound().What());
        return domain::ErrDataNotFound();
    }
    if (ctx.Role() != domain::kRoleEvil && !domain::IsAuthor(ctx, bank->Author)) {
        hai::Error(ctx, "[ID:1731734291]", "user not author of banksoal");
        return domain::ErrPermission();
    }
    // Only the author changes; the bank keeps its id, so its questions, chain and media remain
    // attached. A single statement does it, which is why no transaction is opened.
    bank->Author = req.target;
    if (auto st = d.r->BanksoalRepository->Update(ctx, *bank); !st) {
        return hai::LogFail(ctx, "[ID:1731734398]", st);
    }
    return domain::Ok();
}

// Gathers everything that belongs to a bank into one payload and returns the asset URL of the
// stored archive. The payload keeps the original ids; new ones are given out on restore.
Result<std::string> Backup(const Deps& d, const base::Ctx& ctx, const std::string& id) {
    if (auto st = BackupKey(d); !st) {
        return st.error();
    }
    auto bank = d.r->BanksoalRepository->FindById(ctx, id);
    if (!bank) {
        return hai::LogFail(ctx, "[id:1707232009]", bank);
    }
    if (bank->Id.empty()) {
        return domain::ErrDataNotFound();
    }
    if (ctx.Role() == domain::kRoleEval && !domain::IsAuthor(ctx, bank->Author)) {
        return domain::ErrDataNotFound();
    }
    domain::BackupBanksoalData data;
    data.Version = kVersion;
    data.CreatedAt = util::FormatRFC3339UTC(std::chrono::system_clock::now());
    data.Banksoal = *bank;
    // A bank without a competence leaves data.Competence empty, which StoreRestore takes as
    // nothing to insert. A bank that names a competence with no row fails the backup instead.
    if (const std::string cid = bank->CompetenceId.value_or(""); !cid.empty()) {
        auto c = d.r->CompetenceRepository->FindById(ctx, cid);
        if (!c) {
            return hai::LogFail(ctx, "[id:1707232715]", c);
        }
        if (c->Id.empty()) {
            hai::Error(ctx, "[id:1707232737]", "competence " + cid + " not found");
            return domain::ErrDataNotFound();
        }
        auto items = d.r->CompetenceRepository->FindItemByCompetence(ctx, {cid});
        if (!items) {
            return hai::LogFail(ctx, "[id:1707232771]", items);
        }
        data.Competence = std::move(*c);
        data.CompetenceItems = std::move(*items);
    }
    // A subject that is not found is no error here: its empty id makes StoreRestore skip it.
    auto subject = d.r->MatpelRepository->FindById(ctx, bank->MatpelId.value_or(""));
    if (!subject) {
        return hai::LogFail(ctx, "[id:1707232853]", subject);
    }
    data.Subject = std::move(*subject);
    auto soals =
        d.r->SoalRepository->FindByBanksoalId(ctx, bank->Id, static_cast<int>(bank->SequenceType));
    if (!soals) {
        return hai::LogFail(ctx, "[id:1707232898]", soals);
    }
    if (!soals->empty()) {
        auto options = d.r->JawabanSoalRepository->FindBySoalIds(ctx, SoalIds(*soals));
        if (!options) {
            return hai::LogFail(ctx, "[ID:1711816182]", options);
        }
        data.SoulsAnswers = std::move(*options);
    }
    // Moved out last, since the option lookup above still needs the questions' ids.
    data.Souls = std::move(*soals);

    std::vector<std::string> folder_ids, folder_names;
    // Keeps three lists in step: the row for the payload, the id for finding the files inside, and
    // the name for telling storage which folders to include.
    auto add = [&](const Media& m) {
        data.Medias.push_back(m);
        folder_ids.push_back(m.Id);
        folder_names.push_back(m.Name);
    };
    // From here to the sealing, a failed read is only logged, so the backup is still made but may
    // lack the chain or some media.
    auto chain = d.r->BanksoalChainRepository->FindByBanksoalId(ctx, bank->Id);
    if (!chain) {
        hai::Error(ctx, "[ID:1707971105]", chain.error().What());
    } else if (!chain->Chains.empty()) {
        data.BanksoalChain = {chain->Id, chain->BanksoalId, chain->Chain, chain->Chains};
        auto folders = d.r->MediaRepository->FindByParentIds(ctx, chain->Chains);
        if (!folders) {
            hai::Error(ctx, "[ID:1707970924]", folders.error().What());
        } else {
            for (const auto& m : *folders) {
                add(m);
            }
        }
    }
    auto own = d.r->MediaRepository->FindByParentId(ctx, bank->Id);
    if (!own) {
        hai::Error(ctx, "[ID:1707971137]", own.error().What());
    } else if (!own->Id.empty()) {
        add(*own);
    }
    // The folders collected so far are now the parents, so this second lookup brings in the rows
    // directly inside them. With no folders there is nothing to ask for.
    if (!folder_ids.empty()) {
        auto inside = d.r->MediaRepository->FindByParentIds(ctx, folder_ids);
        if (!inside) {
            hai::Error(ctx, "[ID:1733910411]", inside.error().What());
        } else {
            data.Medias.insert(data.Medias.end(), inside->begin(), inside->end());
        }
    }
    // Restore undoes these two steps in reverse order, decrypting with the same configured key and
    // then parsing the JSON, so a backup can be read only where that key is set.
    auto sealed = util::EncryptAES(util::json::FieldJson(data), d.cfg->Security.BackupKey);
    if (!sealed) {
        return hai::LogFail(ctx, "[ID:1707232958]", sealed);
    }
    auto path = d.h->StorageHelper->StoreBanksoalBackup(kBackupFolder, bank->KodeBanksoal, *sealed,
                                                        folder_names);
    if (!path) {
        return hai::LogFail(ctx, "[ID:1707233013]", path);
    }
    return d.h->StorageHelper->GetAssetURL(*path);
}

// The archive is read and its files written on the worker pool from a fiber;
// its statements wait there too.
Status Restore(const Deps& d, const base::Ctx& ctx, const std::string& path) {
    return base::Blocking([&]() -> Status {
        if (auto st = BackupKey(d); !st) {
            return st;
        }
        int err = 0;
        // Owned by a unique_ptr so that the archive is closed on each of the early returns below;
        // err carries the reason when the open fails.
        std::unique_ptr<zip_t, ZipCloser> za(zip_open(path.c_str(), ZIP_RDONLY, &err));
        if (!za) {
            return Logged(ctx, "[ID:1707234397]", ZipOpenError(err));
        }
        const auto entries = archive::Entries::Scan(za.get(), [](const std::string& name) {
            hai::PlainInfo("file-scanned-zip: " + name, "1733913453");
        });
        // Nothing is written before the payload is known to be sound.
        if (!entries.data) {
            return domain::ErrDataNotFound();
        }
        auto text = ReadEntry(za.get(), *entries.data);
        if (!text) {
            return hai::LogFail(ctx, "[ID:1707234461]", text);
        }
        auto plain = util::DecryptAES(d.cfg->Security.BackupKey, *text);
        if (!plain) {
            return hai::LogFail(ctx, "[ID:1707234466]", plain);
        }
        auto data = util::json::FromFieldJson<domain::BackupBanksoalData>(*plain);
        if (!data) {
            return hai::LogFail(ctx, "[ID:1707234492]", data);
        }
        // JSON can parse and still hold no bank. This is caught before the staging folder is
        // created.
        if (data->Banksoal.Id.empty()) {
            return Logged(ctx, "[ID:1707234492]", domain::ErrBackupNoBanksoal());
        }

        // Files go to a staging folder under the storage root first and are
        // moved into place only once the rows stand.
        const fs::path root =
            d.cfg->Storage.Path.empty() ? fs::path(".") : fs::path(d.cfg->Storage.Path);
        // Only folders named by media rows of the payload may receive files; EntryPlace turns away
        // entries for other folders.
        std::set<std::string> folders;
        for (const auto& m : data->Medias) {
            if (m.IsDirectory && PlainFolderName(m.Name)) {
                folders.insert(m.Name);
            }
        }
        Staging staging;
        if (auto st = staging.Open(root); !st) {
            return Logged(ctx, "[ID:1709738800]", st.error());
        }
        std::vector<std::string> staged;
        entries.ForEachFile([&](zip_uint64_t i, const std::string& name) {
            auto place = EntryPlace(name, folders);
            // A refused or unreadable entry costs only that file: it is logged, left out of
            // staged, and the restore goes on.
            if (!place || IsLink(za.get(), i)) {
                hai::Error(ctx, "[ID:1709738818]", "archive entry skipped: " + name);
                return;
            }
            // Relative to the staging folder now and to the storage root later, so the same string
            // names both the source and the destination of the move.
            std::string rel = place->first + "/" + place->second;
            if (auto st = Extract(za.get(), i, fs::path(staging.path) / rel); !st) {
                hai::Error(ctx, "[ID:1709738837]", "error when copying file: " + st.error().What());
                return;
            }
            staged.push_back(std::move(rel));
        });

        Banksoal bank = data->Banksoal;
        // Saved before the bank gets its new id, because RemapMedias recognises the bank's own
        // folder by the old one.
        const std::string old_bank = bank.Id;
        bank.Id = util::NewUUID();
        bank.KodeBanksoal += CodeSuffix();
        bank.CreatedAt = std::chrono::system_clock::now();
        Renew(data->Souls, data->SoulsAnswers, bank.Id);
        std::vector<Media> medias = RemapMedias(d, ctx, data->Medias, old_bank, bank.Id);
        // On failure the function returns before the move, so no file reaches its final folder
        // without its rows.
        if (auto st = StoreRestore(d, ctx, *data, bank, medias); !st) {
            return st;
        }

        // The rows are committed by now, so a file that cannot be moved is logged and the rest
        // still go on; the restore reports success even then.
        for (const auto& rel : staged) {
            const fs::path dest = root / rel;
            if (auto st = MakeFolders(dest.parent_path()); !st) {
                hai::Error(ctx, "[ID:1709738800]",
                           "error when create directory: " + st.error().What());
                continue;
            }
            // A rename works only within one file system, which is why the staging folder is
            // opened under the storage root.
            const fs::path from = fs::path(staging.path) / rel;
            // An existing file of the same name stays as it is.
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) !=
                    0 &&
                errno != EEXIST) {
                hai::Error(
                    ctx, "[ID:1709738826]",
                    "error when opening file: " + dest.string() + ": " + std::strerror(errno));
            }
        }
        return domain::Ok();
    });
}

}  // namespace service::bank_copy
