/*
 * Assigns participants to the sessions of an exam schedule, from a list of exam numbers, from a
 * workbook, or by copying the participants' own sessions. Changes pass a permission check first:
 * MayChange compares the schedule's author with the user, and Privileged roles pass at once. Store
 * and Import add rows only for participants the schedule does not have yet, while CopyDefault
 * replaces the schedule's rows in one transaction. New rows are built by NewRow, gathered in
 * memory and saved in one call at the end, so an earlier error saves none of them.
 */
#include "internal/service/sesi_schedule_service.hpp"

#include <charconv>
#include <chrono>
#include <map>
#include <set>
#include <unordered_map>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/group.hpp"
#include "domain/matpel.hpp"
#include "domain/peserta.hpp"
#include "domain/role.hpp"
#include "internal/helper/import_templates.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/record.hpp"
#include "internal/util/xlsx_reader.hpp"

namespace service {

namespace {
using domain::Result;
using domain::SesiJadwal;
using domain::SesiSchedule;
using domain::Status;

// A JSON list of ids; an unreadable or absent text is the empty list.
std::vector<std::string> IdsOfList(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return {};
    }
    auto list = util::json::FromJson<std::vector<std::string>>(*text);
    return list ? std::move(*list) : std::vector<std::string>{};
}

// A decimal integer; anything else counts as 0.
int ParseSesi(const std::string& text) {
    // from_chars skips no spaces and takes no plus sign, and the end check refuses a tail: "3"
    // gives 3, while " 3", "3.0", an empty cell and a number too large for int give 0. A minus
    // sign is read, so "-2" gives -2. Import drops both 0 and negative values with its range
    // check.
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    return v;
}

// Every row gets its own id and creation time, and exists only in memory until the caller saves
// it.
SesiSchedule NewRow(const std::string& jadwal_id, int sesi, const std::string& student_id) {
    SesiSchedule row;
    row.Id = util::NewUUID();
    row.JadwalId = jadwal_id;
    row.Sesi = sesi;
    row.StudentId = student_id;
    row.CreatedAt = std::chrono::system_clock::now();
    return row;
}

// Heads and operators change every schedule; other staff only their own.
bool Privileged(const base::Ctx& ctx) { return domain::ManagesAll(ctx.Role()); }

// Works on a schedule that the caller has already loaded. For a role that does not manage
// everything, a missing user, a schedule with an empty Id and a different author all give the same
// permission error, so the answer does not tell which it was.
Status MayChange(const base::Ctx& ctx, const SesiJadwal& j) {
    if (Privileged(ctx)) {
        return domain::Ok();
    }
    if (!ctx.user || j.Id.empty() || j.CreatedBy != ctx.user->id) {
        return domain::ErrPermission();
    }
    return domain::Ok();
}

class sesiScheduleService final : public domain::SesiScheduleService {
public:
    explicit sesiScheduleService(container::Repository* r) : r_(r) {}

    // Fills one page of rows with participant details through a single extra query. Here a failed
    // participant lookup fails the whole call.
    Result<dto::Pagination<dto::SesiScheduleData>> Index(const base::Ctx& ctx,
                                                         const dto::QuerySesiSchedule& q) override {
        auto page = r_->SesiScheduleRepository->Paginate(ctx, q);
        if (!page) {
            return hai::LogFail(ctx, "[ID:201020-1-373123]", page);
        }
        std::vector<std::string> ids;
        // A participant can appear in several rows of the page; the set keeps the id list free of
        // repeats while ids keeps the order first met.
        std::set<std::string> seen;
        for (const auto& row : page->data) {
            if (seen.insert(row.StudentId).second) {
                ids.push_back(row.StudentId);
            }
        }
        auto pesertas = r_->PesertaRepository->FindByIds(ctx, ids);
        if (!pesertas) {
            return hai::LogFail(ctx, "[ID:201020-1-413123]", pesertas);
        }
        // The pointers refer to elements of *pesertas, which must stay unchanged until the loop
        // below is done.
        std::unordered_map<std::string, const domain::Peserta*> by_id;
        for (const auto& p : *pesertas) {
            by_id[p.Id] = &p;
        }
        auto out = dto::SamePage<dto::SesiScheduleData>(*page);
        for (const auto& row : page->data) {
            dto::SesiScheduleData d{row.Id, row.Sesi, row.JadwalId, {}};
            // A row whose participant is not found stays on the page with an empty peserta, so the
            // page keeps its number of rows.
            if (auto it = by_id.find(row.StudentId); it != by_id.end()) {
                d.peserta.id = it->second->Id;
                d.peserta.name = it->second->Nama;
                d.peserta.no_ujian = it->second->NoUjian;
            }
            out.data.push_back(std::move(d));
        }
        return out;
    }

    // Adds participants by exam number. Unknown numbers and participants already in the schedule
    // are logged and skipped, so a request can succeed while storing fewer rows than it named.
    Status Store(const base::Ctx& ctx, const dto::SesiScheduleReq& req) override {
        // The schedule is loaded only to learn its author, so privileged roles skip the query. For
        // others an unknown schedule has an empty Id, which MayChange refuses.
        if (!Privileged(ctx)) {
            auto jadwal = r_->SesiScheduleRepository->FindJadwal(ctx, req.jadwal_id);
            if (!jadwal) {
                return hai::LogFail(ctx, "[ID:201116-2-520123]", jadwal);
            }
            if (auto st = MayChange(ctx, *jadwal); !st) {
                return st;
            }
        }
        std::vector<SesiSchedule> rows;
        // Rows are saved after the loop, so the stored lookup cannot see those prepared in this
        // call; this set remembers them by participant id.
        std::set<std::string> prepared;
        for (const auto& no : req.no_ujian) {
            auto p = r_->PesertaRepository->FindByNoUjian(ctx, no);
            if (!p) {
                return hai::LogFail(ctx, "[ID:201117-1-070123]", p);
            }
            if (p->Id.empty()) {
                hai::Warn(ctx, "[ID:1732966759] failed insert to schedule, no-ujian not found: [" +
                                   no + "]");
                continue;
            }
            auto stored =
                r_->SesiScheduleRepository->FindByJadwalAndStudent(ctx, req.jadwal_id, p->Id);
            if (!stored) {
                return hai::LogFail(ctx, "[ID:201116-1-520123]", stored);
            }
            // A participant has one session per schedule here: an existing row keeps its session,
            // even when the request names another one.
            if (!stored->Id.empty()) {
                hai::Warn(ctx, "[ID:1732966797] skip insert sesi-schedule, " + no +
                                   " already in [" + std::to_string(stored->Sesi) + "]");
                continue;
            }
            // A number named twice in one request still gets one row.
            if (!prepared.insert(p->Id).second) {
                continue;
            }
            rows.push_back(NewRow(req.jadwal_id, req.sesi, p->Id));
        }
        if (auto st = r_->SesiScheduleRepository->Save(ctx, rows); !st) {
            return hai::LogFail(ctx, "[ID:201116-1-550123]", st);
        }
        return domain::Ok();
    }

    // Every row and its schedule's author are checked before the first
    // delete, so a refused id deletes nothing.
    Status Delete(const base::Ctx& ctx, const std::vector<std::string>& ids) override {
        std::vector<SesiSchedule> found;
        for (const auto& id : ids) {
            auto row = r_->SesiScheduleRepository->FindById(ctx, id);
            if (!row) {
                return hai::LogFail(ctx, "[ID:201118-1-210123]", row);
            }
            // Ids that match no row are passed over, so deleting something already gone is not an
            // error.
            if (!row->Id.empty()) {
                found.push_back(std::move(*row));
            }
        }
        if (!Privileged(ctx)) {
            // Permission hangs on the schedule, not the row, so each schedule involved is loaded
            // and checked once, however many rows belong to it.
            std::vector<std::string> jadwal_ids;
            std::set<std::string> seen;
            for (const auto& row : found) {
                if (seen.insert(row.JadwalId).second) {
                    jadwal_ids.push_back(row.JadwalId);
                }
            }
            auto jadwals = r_->SesiScheduleRepository->FindJadwals(ctx, jadwal_ids);
            if (!jadwals) {
                return hai::LogFail(ctx, "[ID:201118-2-210123]", jadwals);
            }
            std::map<std::string, const SesiJadwal*> by_id;
            for (const auto& j : *jadwals) {
                by_id[j.Id] = &j;
            }
            for (const auto& id : jadwal_ids) {
                auto it = by_id.find(id);
                // Rows whose schedule cannot be found have no author to compare with, so the
                // request is refused.
                if (it == by_id.end()) {
                    return domain::ErrPermission();
                }
                if (auto st = MayChange(ctx, *it->second); !st) {
                    return st;
                }
            }
        }
        for (const auto& row : found) {
            if (auto st = r_->SesiScheduleRepository->DeleteById(ctx, row.Id); !st) {
                return hai::LogFail(ctx, "[ID:201118-1-230123]", st);
            }
        }
        return domain::Ok();
    }

    Status StoreFromExcel(const base::Ctx& ctx,
                          const std::string& jadwal_id,
                          const std::string& path) override {
        auto jadwal = r_->SesiScheduleRepository->FindJadwal(ctx, jadwal_id);
        if (!jadwal) {
            return hai::LogFail(ctx, "[ID:201121-1-230123]", jadwal);
        }
        // A missing schedule is told apart from a forbidden one here, before MayChange would
        // answer both with a permission error.
        if (jadwal->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        // Permission is settled before the workbook is opened, so a refused user causes no file to
        // be read.
        if (auto st = MayChange(ctx, *jadwal); !st) {
            return st;
        }
        auto wb = util::xlsx::Workbook::Open(path);
        if (!wb) {
            return hai::LogFail(ctx, "[ID:201121-1-240123]", wb);
        }
        // The read-only archive is released with wb on every way out.
        return Import(ctx, *wb, jadwal->Id);
    }

    // Rebuilds the schedule from the participants it admits, giving each their own default
    // session. The filter q is gathered in steps, from the schedule's participant mode and then
    // from the subjects of its question banks, and one query applies it. The returns that come
    // before the transaction, errors and empty results alike, leave the existing rows as they
    // were.
    Status CopyDefault(const base::Ctx& ctx, const std::string& jadwal_id) override {
        auto jadwal = r_->SesiScheduleRepository->FindJadwal(ctx, jadwal_id);
        if (!jadwal) {
            return hai::LogFail(ctx, "[ID:1714185041]", jadwal);
        }
        if (jadwal->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        if (auto st = MayChange(ctx, *jadwal); !st) {
            return st;
        }
        auto banks = r_->BanksoalRepository->FindByIds(ctx, IdsOfList(jadwal->BanksoalId));
        if (!banks) {
            return hai::LogFail(ctx, "[ID:1714185092]", banks);
        }
        auto groups = r_->GroupRepository->Find(ctx);
        if (!groups) {
            return hai::LogFail(ctx, "[ID:1714185247]", groups);
        }
        // Two views of the groups: group_by_id finds a listed group, and subs_of lists the direct
        // children of a parent. The pointers refer to elements of *groups.
        std::map<std::string, const domain::Group*> group_by_id;
        std::map<std::string, std::vector<std::string>> subs_of;
        for (const auto& g : *groups) {
            group_by_id[g.Id] = &g;
            // Root groups have no parent to key on, so they are gathered under the empty string;
            // the test on IsRoot also keeps ParentId from being dereferenced for them.
            subs_of[g.IsRoot() ? std::string() : *g.ParentId].push_back(g.Id);
        }

        dto::QueryPeserta q;
        // "SP" takes the participants listed for the schedule and "CP" takes groups. Any other
        // value adds neither condition, which leaves the subject filters below to narrow the
        // query.
        if (jadwal->Participant == "SP") {
            auto listed = r_->SesiScheduleRepository->FindJadwalPesertaIds(ctx, jadwal->Id);
            if (!listed) {
                return hai::LogFail(ctx, "[ID:201121-085223]", listed);
            }
            // An empty explicit list means nobody, not everybody.
            if (listed->empty()) {
                return domain::Ok();
            }
            q.Id = std::move(*listed);
        } else if (jadwal->Participant == "CP") {
            auto listed = IdsOfList(jadwal->GroupIds);
            for (const auto& id : listed) {
                auto it = group_by_id.find(id);
                // An id that names no group is dropped; the check after the loop handles the case
                // where this drops all of them.
                if (it == group_by_id.end()) {
                    continue;
                }
                // A root admits its own members as well as its sub-groups'.
                q.GroupId.push_back(id);
                // With root A and its sub-groups B and C, a listed A gives A, B, C, while a listed
                // B gives just B. Only one level is expanded.
                if (it->second->IsRoot()) {
                    for (const auto& sub : subs_of[id]) {
                        q.GroupId.push_back(sub);
                    }
                }
            }
            // Listed groups that name no group admit nobody.
            if (!listed.empty() && q.GroupId.empty()) {
                return domain::Ok();
            }
        }

        // Banks without a subject add nothing to the filter.
        std::vector<std::string> matpel_ids;
        for (const auto& b : *banks) {
            if (b.MatpelId && !b.MatpelId->empty()) {
                matpel_ids.push_back(*b.MatpelId);
            }
        }
        auto matpels = r_->MatpelRepository->FindByIds(ctx, matpel_ids);
        if (!matpels) {
            return hai::LogFail(ctx, "[ID:1714185293]", matpels);
        }
        // The conditions of all subjects are pooled into one query: two subjects that each name a
        // different AgamaId put both values in q.AgamaId. A subject without conditions adds none.
        for (const auto& m : *matpels) {
            if (m.AgamaId && !m.AgamaId->empty()) {
                q.AgamaId.push_back(*m.AgamaId);
            }
            for (auto& j : IdsOfList(m.JurusanId)) {
                q.JurusanId.push_back(std::move(j));
            }
        }
        auto pesertas = r_->PesertaRepository->Find(ctx, q);
        if (!pesertas) {
            return hai::LogFail(ctx, "[ID:1714185310]", pesertas);
        }
        // Leaving here matters because the delete below would otherwise clear the schedule with
        // nothing to put in its place.
        if (pesertas->empty()) {
            return domain::Ok();
        }
        std::vector<SesiSchedule> rows;
        rows.reserve(pesertas->size());
        for (const auto& p : *pesertas) {
            // The session comes from the participant's own record, unlike Store and Import, where
            // the caller or the sheet gives it.
            rows.push_back(NewRow(jadwal->Id, static_cast<int>(p.Sesi), p.Id));
        }
        auto opened = r_->DbRepository->Begin(ctx);
        if (!opened) {
            return hai::LogFail(ctx, "[ID:201121-1-500123]", opened);
        }
        // Delete and save share one transaction, so a failed save brings the old rows back. The
        // delete has to come first, since it removes rows by schedule and would take the new ones
        // too.
        repository::TxScope tx(ctx, std::move(*opened));
        if (auto st = r_->SesiScheduleRepository->DeleteByJadwal(*tx, jadwal->Id); !st) {
            return hai::LogFail(ctx, "[ID:201121-1-520123]", st);
        }
        if (auto st = r_->SesiScheduleRepository->Save(*tx, rows); !st) {
            return hai::LogFail(ctx, "[ID:201121-2-520123]", st);
        }
        return tx.Commit();
    }

private:
    // Reads the sheet in one pass and matches it to participants in a second, so the exam numbers
    // can be looked up with a single query. The caller has already checked the schedule and the
    // permission.
    Status Import(const base::Ctx& ctx, util::xlsx::Workbook& wb, const std::string& jadwal_id) {
        auto sheet = wb.SheetRows(helper::kImportSheet);
        if (!sheet) {
            return hai::LogFail(ctx, "[ID:201121-2-240123]", sheet);
        }
        // kept may repeat a number; nos holds each one once for the query, and sesi_of holds the
        // session that counts.
        std::vector<std::string> kept;  // exam numbers of the kept rows, in file order
        std::map<std::string, int> sesi_of;
        std::vector<std::string> nos;
        // Row 0 is the heading. Column 0 carries the session and column 1 the exam number.
        for (std::size_t i = 1; i < sheet->size(); ++i) {
            const auto& cells = (*sheet)[i];
            // Both columns are read below, so a narrower row refuses the sheet before anything is
            // saved.
            if (cells.size() < 2) {
                return domain::ErrInvalidTemplate();
            }
            // The first row with both cells empty ends the data; later rows are not read.
            if (cells[0].empty() && cells[1].empty()) {
                break;
            }
            const std::string& no = cells[1];
            int sesi = ParseSesi(cells[0]);
            // A bad session costs only its own row. Text that is no number arrives here as 0 and
            // is logged as such.
            if (sesi < 1 || sesi > 4) {
                hai::Warn(ctx, "[ID:1732967049] sesi-schedule must in range 1-4: (" + no + ":" +
                                   std::to_string(sesi) + ")");
                continue;
            }
            if (sesi_of.find(no) == sesi_of.end()) {
                nos.push_back(no);
            }
            // The last valid session wins: rows (1, N) and (3, N) store N with session 3. A
            // following (9, N) changes nothing, as it was skipped above.
            sesi_of[no] = sesi;
            kept.push_back(no);
        }
        auto pesertas = r_->PesertaRepository->FindByNoUjians(ctx, nos);
        if (!pesertas) {
            return hai::LogFail(ctx, "[ID:201121-1-260123]", pesertas);
        }
        std::unordered_map<std::string, std::string> student_of;
        for (const auto& p : *pesertas) {
            student_of[p.NoUjian] = p.Id;
        }
        std::vector<SesiSchedule> rows;
        std::set<std::string> prepared;
        for (const auto& no : kept) {
            // The lookup returned known participants only, so a number absent from student_of is
            // logged and skipped while the rest go on.
            auto it = student_of.find(no);
            if (it == student_of.end()) {
                hai::Warn(ctx, "[ID:1732966977] failed insert to schedule, no-ujian invalid: [" +
                                   no + "]");
                continue;
            }
            // A number that comes back in the sheet still gets one row.
            if (prepared.count(it->second) != 0) {
                continue;
            }
            // Participants already in the schedule keep their stored session; an import adds rows
            // and does not move anyone.
            auto stored =
                r_->SesiScheduleRepository->FindByJadwalAndStudent(ctx, jadwal_id, it->second);
            if (!stored) {
                return hai::LogFail(ctx, "[ID:201121-1-280123]", stored);
            }
            if (!stored->Id.empty()) {
                hai::Warn(ctx, "[ID:1732966927] skip insert sesi-schedule, " + no +
                                   " already in [" + std::to_string(stored->Sesi) + "]");
                continue;
            }
            // Marked only once a row is really prepared, so a participant skipped as already
            // stored is checked and logged again when the number repeats.
            prepared.insert(it->second);
            rows.push_back(NewRow(jadwal_id, sesi_of[no], it->second));
        }
        if (auto st = r_->SesiScheduleRepository->Save(ctx, rows); !st) {
            return hai::LogFail(ctx, "[ID:201121-1-320123]", st);
        }
        return domain::Ok();
    }

    // Not owned; the container has to outlive the service.
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::SesiScheduleService> NewSesiSchedule(container::Repository* r) {
    return std::make_unique<sesiScheduleService>(r);
}

}  // namespace service
