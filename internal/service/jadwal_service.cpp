/*
 * Manages exam schedules and the participants listed on them. An inquiry parks exam numbers in the
 * cache under a key, and Store or Duplicate later turns that key into list rows for the new
 * schedule. Update, Delete, Status, Sesi, Pause and Resume first load the row through Changeable,
 * which checks that it exists and that the caller may change it. A pause records its instant, and
 * a resume uses it in one transaction to move the start of unfinished attempts forward. The second
 * service lists, adds and removes participants of an existing schedule.
 */
#include "internal/service/jadwal_service.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/cache.hpp"
#include "domain/event.hpp"
#include "domain/group.hpp"
#include "domain/peserta.hpp"
#include "domain/role.hpp"
#include "domain/siswa_ujian.hpp"
#include "domain/user.hpp"
#include "dto/auth.hpp"
#include "internal/helper/import_templates.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/local_day.hpp"
#include "internal/util/random.hpp"
#include "internal/util/record.hpp"
#include "internal/util/timefmt.hpp"
#include "internal/util/validator.hpp"
#include "internal/util/xlsx_reader.hpp"

namespace service {

namespace {
using domain::Jadwal;
using domain::JadwalPeserta;
using domain::Result;
using WallClock = std::chrono::system_clock;

// KeepInquiry writes and ParticipantAppend reads under this prefix, so both must keep using the
// same one.
constexpr const char* kInquiryPrefix = "jadwal-inq-specific:";
// Fifteen minutes from inquiry to use. After that the key finds nothing and the schedule is saved
// without listed participants.
constexpr std::chrono::seconds kInquiryTtl(900);

// A JSON list of ids; an empty or undecodable text is no list.
std::vector<std::string> IdsOf(std::string_view json) {
    auto ids = util::json::FromJson<std::vector<std::string>>(json);
    return ids ? std::move(*ids) : std::vector<std::string>{};
}

// An absent list is stored as the text null, which stays distinct from an empty list, stored as
// [].
std::string ListJson(const std::optional<std::vector<std::string>>& list) {
    return list ? util::json::ToJson(*list) : std::string("null");
}

// Text that cannot be decoded gives default settings, so one damaged row does not fail a whole
// listing.
dto::JadwalSetting SettingOfJson(std::string_view json) {
    auto s = util::json::FromJson<dto::JadwalSetting>(json);
    return s ? *s : dto::JadwalSetting{};
}

// The head master and the operator may change every schedule; everyone else
// only their own.
bool IsHead(const dto::UserData& u) { return domain::ManagesAll(u.role); }

dto::PesertaData PesertaDataOf(const domain::Peserta& p) {
    return {p.Id, p.Nama, p.NoUjian, p.Ava.value_or(""), 0};
}

// Fills the row from a create or change body.
void Apply(Jadwal& j, const dto::CreateJadwalReq& req) {
    // Apply leaves Id, StatusUjian, Sesi, PausedAt, CreatedBy and both timestamps alone: Store
    // sets what a new row needs, and Update keeps the stored values.
    j.BanksoalId = ListJson(req.banksoal_id);
    // A missing group list and an empty one both clear the column, so readers have one form of "no
    // groups" to handle.
    if (req.group_id && !req.group_id->empty()) {
        j.GroupIds = util::json::ToJson(*req.group_id);
    } else {
        j.GroupIds.reset();
    }
    j.Alias = req.alias;
    j.Tanggal = req.tanggal;
    j.Mulai = req.waktu;
    // The request counts in units sixty times larger than the row: 90 in the body is stored as
    // 5400. Index returns the stored number without converting it back.
    j.Lama = req.lama * 60;
    j.MinTest = req.min_test;
    j.TransitionTime = req.transition_time;
    if (req.event_id.empty()) {
        j.EventId.reset();
    } else {
        j.EventId = req.event_id;
    }
    j.Setting = util::json::ToJson(req.setting);
    j.MulaiSesi = ListJson(req.mulai_sesi);
    j.ViewResult = req.view_result;
    j.Participant = req.participant;
}

// Holds no state besides the repository pointer, so each call works from freshly read rows.
// Database failures are logged with a location tag and returned to the caller.
class jadwalService final : public domain::JadwalService {
public:
    explicit jadwalService(container::Repository* r) : r_(r) {}

    Result<std::vector<dto::JadwalShort>> Select(const base::Ctx& ctx) override {
        dto::QueryJadwal q;
        q.CreatedBy = VisibleAuthor(ctx);
        auto rows = r_->JadwalRepository->Find(ctx, q);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201222-1-007023]", rows);
        }
        std::vector<dto::JadwalShort> out;
        out.reserve(rows->size());
        for (const auto& j : *rows) {
            out.push_back({j.Id, j.Alias, j.Tanggal});
        }
        return out;
    }

    Result<std::vector<dto::JadwalData>> Index(const base::Ctx& ctx,
                                               const dto::QueryJadwal& query) override {
        dto::QueryJadwal q = query;
        // Replaces any author filter the caller sent, so a query cannot widen what the role may
        // see.
        q.CreatedBy = VisibleAuthor(ctx);
        auto rows = r_->JadwalRepository->Find(ctx, q);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201222-2-007023]", rows);
        }
        // Both lists run parallel to rows: entry i holds the decoded ids of schedule i. Each
        // schedule must push exactly one entry to each, as the second loop reads them by index.
        std::vector<std::vector<std::string>> banks, groups;
        // Sets drop repeated ids, so each related table is read once for the whole listing instead
        // of once per schedule.
        std::set<std::string> bank_ids, group_ids, event_ids, user_ids;
        for (const auto& j : *rows) {
            banks.push_back(IdsOf(j.BanksoalId));
            groups.push_back(j.GroupIds ? IdsOf(*j.GroupIds) : std::vector<std::string>{});
            bank_ids.insert(banks.back().begin(), banks.back().end());
            group_ids.insert(groups.back().begin(), groups.back().end());
            if (j.EventId) {
                event_ids.insert(*j.EventId);
            }
            user_ids.insert(j.CreatedBy);
        }
        auto list = [](const std::set<std::string>& s) {
            return std::vector<std::string>(s.begin(), s.end());
        };
        auto found_banks = r_->BanksoalRepository->FindByIds(ctx, list(bank_ids));
        if (!found_banks) {
            return hai::LogFail(ctx, "[ID:201222-3-007023]", found_banks);
        }
        auto found_groups = r_->GroupRepository->FindByIds(ctx, list(group_ids));
        if (!found_groups) {
            return hai::LogFail(ctx, "[ID:201222-4-007023]", found_groups);
        }
        auto found_events = r_->EventRepository->FindByIds(ctx, list(event_ids));
        if (!found_events) {
            return hai::LogFail(ctx, "[ID:201222-5-007023]", found_events);
        }
        auto found_users = r_->UserRepository->FindByIds(ctx, list(user_ids));
        if (!found_users) {
            return hai::LogFail(ctx, "[ID:1732944756]", found_users);
        }
        // Stores pointers into found_banks, which must therefore stay unchanged until the output
        // is built.
        std::unordered_map<std::string, const domain::Banksoal*> bank_by;
        for (const auto& b : *found_banks) {
            bank_by.emplace(b.Id, &b);
        }
        std::unordered_map<std::string, std::string> group_name, event_name, user_name;
        for (const auto& g : *found_groups) {
            group_name.emplace(g.Id, g.Name);
        }
        for (const auto& e : *found_events) {
            event_name.emplace(e.Id, e.Name);
        }
        for (const auto& u : *found_users) {
            user_name.emplace(u.Id, u.Name);
        }
        std::vector<dto::JadwalData> out;
        out.reserve(rows->size());
        for (std::size_t i = 0; i < rows->size(); ++i) {
            const Jadwal& j = (*rows)[i];
            dto::JadwalData d;
            d.id = j.Id;
            d.alias = j.Alias;
            d.tanggal = j.Tanggal;
            d.mulai = j.Mulai;
            d.lama = j.Lama;
            d.status = j.StatusUjian;
            d.sesi = j.Sesi;
            d.transition_time = j.TransitionTime;
            // An event that no longer exists leaves both the id and the name at their defaults.
            // Missing question banks and groups are skipped in the same way, so a dangling id does
            // not fail the listing.
            if (j.EventId) {
                if (auto e = event_name.find(*j.EventId); e != event_name.end()) {
                    d.event_id = e->first;
                    d.event_name = e->second;
                }
            }
            // Walks the stored ids rather than the query result, which keeps the order saved with
            // the schedule.
            for (const auto& id : banks[i]) {
                if (auto b = bank_by.find(id); b != bank_by.end()) {
                    d.banksoal.push_back({b->second->Id, b->second->KodeBanksoal, ""});
                }
            }
            for (const auto& id : groups[i]) {
                if (auto g = group_name.find(id); g != group_name.end()) {
                    d.group.push_back({g->first, g->second});
                }
            }
            d.min_test = j.MinTest;
            d.setting = SettingOfJson(j.Setting);
            d.view_result = j.ViewResult;
            // Two layers: the outer result says whether the text could be decoded, the inner
            // optional keeps a stored null as "no list". Only a decoding failure leaves the field
            // untouched.
            auto sesi = util::json::FromJson<std::optional<std::vector<std::string>>>(j.MulaiSesi);
            if (sesi) {
                d.mulai_sesi = std::move(*sesi);
            }
            d.participant = j.Participant;
            d.author = j.CreatedBy;
            // The author id is returned even when the user is gone; only the name then stays at
            // its default.
            if (auto u = user_name.find(j.CreatedBy); u != user_name.end()) {
                d.author_name = u->second;
            }
            out.push_back(std::move(d));
        }
        return out;
    }

    Result<void> Store(const base::Ctx& ctx, const dto::CreateJadwalReq& req) override {
        auto now = WallClock::now();
        Jadwal j;
        Apply(j, req);
        j.Id = util::NewUUID();
        // A new schedule starts inactive and in session 1, whatever the request holds.
        j.StatusUjian = domain::kJadwalInactive;
        j.Sesi = 1;
        j.CreatedBy = dto::GetUserValueInterface(ctx).id;
        j.CreatedAt = now;
        j.UpdatedAt = now;
        if (auto st = r_->JadwalRepository->Save(ctx, j); !st) {
            return hai::LogFail(ctx, "[ID:201100-1-094223]", st);
        }
        // Only this participant mode reads the inquiry key. It runs after the save because the
        // list rows carry the schedule's id, and its failure does not change the result of Store.
        if (j.Participant == "SP") {
            ParticipantAppend(ctx, req.inquiry_key, j.Id);
        }
        return domain::Ok();
    }

    Result<void> Update(const base::Ctx& ctx, const dto::CreateJadwalReq& req) override {
        auto found = Changeable(ctx, req.id, "[ID:201109-1-341123]");
        if (!found) {
            return found.error();
        }
        // The stored row is the base, so state, session, author and creation time survive the
        // edit. The inquiry key is not read here, which leaves the participant list as it is.
        Jadwal j = std::move(*found);
        Apply(j, req);
        j.UpdatedAt = WallClock::now();
        if (auto st = r_->JadwalRepository->Update(ctx, j); !st) {
            return hai::LogFail(ctx, "[ID:201109-1-391123]", st);
        }
        return domain::Ok();
    }

    Result<void> Delete(const base::Ctx& ctx, const std::string& id) override {
        auto found = Changeable(ctx, id, "[ID:201108-1-531123]");
        if (!found) {
            return found.error();
        }
        if (auto st = r_->JadwalRepository->DeleteById(ctx, found->Id); !st) {
            return hai::LogFail(ctx, "[ID:201109-1-121123]", st);
        }
        return domain::Ok();
    }

    // Moving between active and paused goes the way Pause and Resume go, so
    // this route cannot cost participants working time.
    Result<void> Status(const base::Ctx& ctx, const std::string& id, int status) override {
        auto found = Changeable(ctx, id, "[ID:201222-6-007023]");
        if (!found) {
            return found.error();
        }
        Jadwal j = std::move(*found);
        // Going through PauseRow records the pause instant, without which a later resume could not
        // work out how much time each attempt had used.
        if (j.StatusUjian == domain::kJadwalActive && status == domain::kJadwalPaused) {
            return PauseRow(ctx, j, "[ID:201222-7-007023]");
        }
        if (j.StatusUjian == domain::kJadwalPaused && status == domain::kJadwalActive) {
            // Passes only the id, since ResumeRow reads the row again under a lock and must not
            // rely on this copy.
            return ResumeRow(ctx, j.Id);
        }
        // The remaining moves, such as inactive to active, only replace the state; no attempt is
        // read or shifted.
        j.StatusUjian = status;
        if (auto st = r_->JadwalRepository->Update(ctx, j); !st) {
            return hai::LogFail(ctx, "[ID:201222-7-007023]", st);
        }
        return domain::Ok();
    }

    Result<void> Sesi(const base::Ctx& ctx, const std::string& id, int sesi) override {
        auto found = Changeable(ctx, id, "[ID:201014-1-453123]");
        if (!found) {
            return found.error();
        }
        found->Sesi = sesi;
        if (auto st = r_->JadwalRepository->Update(ctx, *found); !st) {
            return hai::LogFail(ctx, "[ID:201014-2-453123]", st);
        }
        return domain::Ok();
    }

    Result<void> Duplicate(const base::Ctx& ctx, const dto::DuplicateJadwalReq& req) override {
        auto found = r_->JadwalRepository->FindById(ctx, req.id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201121-1-505223]", found);
        }
        // The repository reports a missing row as success with an empty Id, so this check is
        // separate from the error check above.
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        auto tag = util::GenerateRandomString(3);
        if (!tag) {
            return hai::LogFail(ctx, "[ID:201121-1-505223]", tag);
        }
        auto now = WallClock::now();
        Jadwal j = std::move(*found);
        j.Id = util::NewUUID();
        // The random tag tells copies apart in a list: with the tag "abc", "Math" becomes
        // "[abc]Math". Copying a copy puts another tag in front.
        j.Alias = "[" + *tag + "]" + j.Alias;
        // Lands on the next day, except in the last hour: a copy made at 10:00 on the 1st gets the
        // 2nd, one made at 23:30 gets the 3rd.
        j.Tanggal = util::LocalDate(now + std::chrono::hours(25));
        // The copy takes its participants from the inquiry key alone. The groups are cleared and
        // the source's own participant list is not copied.
        j.Participant = "SP";
        j.GroupIds.reset();
        j.StatusUjian = domain::kJadwalInactive;
        j.Sesi = 1;
        // A copy of a paused schedule must not inherit its pause instant, as the copy starts
        // inactive with no attempts of its own.
        j.PausedAt.reset();
        j.CreatedBy = dto::GetUserValueInterface(ctx).id;
        j.CreatedAt = now;
        j.UpdatedAt = now;
        if (auto st = r_->JadwalRepository->Save(ctx, j); !st) {
            return hai::LogFail(ctx, "[ID:201121-1-575223]", st);
        }
        ParticipantAppend(ctx, req.inquiry_key, j.Id);
        return domain::Ok();
    }

    Result<void> Transfer(const base::Ctx& ctx, const dto::JadwalTransferReq& req) override {
        auto found = r_->JadwalRepository->FindById(ctx, req.id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:1732945852]", found);
        }
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        auto me = dto::GetUserValueInterface(ctx);
        // Transfer has its own rule instead of using Changeable: the caller must have the
        // kRoleEvil role or be the current author.
        if (me.role != domain::kRoleEvil && me.id != found->CreatedBy) {
            hai::Error(ctx, "[ID:1732945896]", "user not author of jadwal");
            return domain::ErrPermission();
        }
        // CreatedBy is what the author checks compare with, so after this write the former author
        // no longer passes them as author.
        found->CreatedBy = req.target;
        if (auto st = r_->JadwalRepository->Update(ctx, *found); !st) {
            return hai::LogFail(ctx, "[ID:1732945948]", st);
        }
        return domain::Ok();
    }

    Result<void> Pause(const base::Ctx& ctx, const std::string& id) override {
        auto found = Changeable(ctx, id, "[ID:1712060053]");
        if (!found) {
            return found.error();
        }
        // Pausing twice would overwrite PausedAt with a later instant, and the time between the
        // two pauses would then count as used by every unfinished attempt.
        if (found->StatusUjian != domain::kJadwalActive) {
            return domain::ErrPauseNotActive();
        }
        return PauseRow(ctx, *found, "[ID:1712060263]");
    }

    Result<void> Resume(const base::Ctx& ctx, const std::string& id) override {
        auto found = Changeable(ctx, id, "[ID:1712060577]");
        if (!found) {
            return found.error();
        }
        // An early answer for the plain case. ResumeRow tests the state again on the locked row,
        // because another request may change it in between.
        if (found->StatusUjian != domain::kJadwalPaused) {
            return domain::ErrResumeNotPaused();
        }
        return ResumeRow(ctx, found->Id);
    }

    Result<dto::JadwalInqSpecificData> InquirySpecific(const base::Ctx& ctx,
                                                       const std::string& path) override {
        auto wb = util::xlsx::Workbook::Open(path);
        if (!wb) {
            return hai::LogFail(ctx, "[ID:201123-1-473223]", wb);
        }
        auto rows = wb->SheetRows(helper::kImportSheet);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201123-1-473223]", rows);
        }
        std::vector<std::string> numbers;
        // Starts at 1 because row 0 holds the headings.
        for (std::size_t i = 1; i < rows->size(); ++i) {
            const auto& row = (*rows)[i];
            // A row without a column B is skipped and does not end the list; only a row with both
            // cells present and empty does.
            if (row.size() < 2) {
                continue;
            }
            // A note further right under an empty A and B ends the list.
            if (row[0].empty() && row[1].empty()) {
                break;
            }
            numbers.push_back(row[1]);
        }
        dto::JadwalInqSpecificData out;
        out.inquiry_key = KeepInquiry(numbers);
        // Counts the numbers as read from the sheet, before any lookup, so repeated and unknown
        // numbers are included.
        out.total_data = static_cast<int>(numbers.size());
        // The numbers are already read and cached, so a failed close is only logged.
        if (auto st = wb->Close(); !st) {
            hai::PlainInfo("error closing workbook: " + st.error().message);
        }
        return out;
    }

    Result<dto::ParticipantNDoneData> InquiryHasNotDone(const base::Ctx& ctx,
                                                        const std::string& id) override {
        auto found = r_->JadwalRepository->FindById(ctx, id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201120-1-275223]", found);
        }
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        auto rostered = r_->JadwalRepository->FindRosterStudentIds(ctx, found->Id);
        if (!rostered) {
            return hai::LogFail(ctx, "[ID:1714185917]", rostered);
        }
        std::vector<domain::Peserta> pesertas;
        // An empty list skips the participant query, and the result is then an empty list with a
        // key that leads to no numbers.
        if (!rostered->empty()) {
            auto read = r_->PesertaRepository->FindByIds(ctx, *rostered);
            if (!read) {
                return hai::LogFail(ctx, "[ID:1714186017]", read);
            }
            pesertas = std::move(*read);
        }
        auto attempts = r_->SiswaUjianRepository->FindByJadwalId(ctx, found->Id);
        if (!attempts) {
            return hai::LogFail(ctx, "[ID:201121-335223]", attempts);
        }
        // Any attempt counts, finished or not. With A, B and C listed and an unfinished attempt by
        // B, the result is A and C.
        std::unordered_set<std::string> done;
        for (const auto& a : *attempts) {
            done.insert(a.PesertaId);
        }
        // Points into pesertas, which must not grow or be reordered while these pointers are used;
        // the sort below moves only the pointers.
        std::vector<const domain::Peserta*> left;
        std::vector<std::string> numbers;
        for (const auto& p : pesertas) {
            if (!done.count(p.Id)) {
                left.push_back(&p);
                numbers.push_back(p.NoUjian);
            }
        }
        dto::ParticipantNDoneData out;
        // Cached before the sort, so the key keeps the order of the database read while the
        // returned list is sorted. Both hold the same participants.
        out.inquiry_key = KeepInquiry(numbers);
        // Numbers are compared as text, so "10" comes before "9" unless they are padded to equal
        // length.
        std::sort(left.begin(), left.end(), [](const domain::Peserta* a, const domain::Peserta* b) {
            return a->NoUjian < b->NoUjian;
        });
        for (const auto* p : left) {
            out.peserta.push_back(PesertaDataOf(*p));
        }
        return out;
    }

private:
    // The author filter of the lists: teachers see their own schedules.
    static std::string VisibleAuthor(const base::Ctx& ctx) {
        auto me = dto::GetUserValueInterface(ctx);
        // Every role other than kRoleEval gets an empty filter.
        return me.role == domain::kRoleEval ? me.id : std::string();
    }

    // The schedule a change names, when it exists and the caller may change it.
    Result<Jadwal> Changeable(const base::Ctx& ctx, const std::string& id, const char* loc) {
        // loc is the caller's tag, so the log shows which operation failed although the check is
        // shared. A missing row is reported before permission is tested.
        auto found = r_->JadwalRepository->FindById(ctx, id);
        if (!found) {
            return hai::LogFail(ctx, loc, found);
        }
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        auto me = dto::GetUserValueInterface(ctx);
        if (!IsHead(me) && me.id != found->CreatedBy) {
            hai::Error(ctx, loc, "user not author of jadwal");
            return domain::ErrPermission();
        }
        // The caller gets its own copy to edit and must write it back; no lock is held between
        // this read and that write.
        return found;
    }

    Result<void> PauseRow(const base::Ctx& ctx, Jadwal& j, const char* loc) {
        j.StatusUjian = domain::kJadwalPaused;
        // State and instant go out in one update, so a schedule paused here has the instant that
        // ResumeRow measures from. Callers must have checked that the schedule is active.
        j.PausedAt = WallClock::now();
        if (auto st = r_->JadwalRepository->Update(ctx, j); !st) {
            return hai::LogFail(ctx, loc, st);
        }
        return domain::Ok();
    }

    // The schedule and the shift of its unfinished attempts are one
    // transaction: a failed attempt update leaves the schedule paused and
    // every attempt as it was, so the resume can be repeated. The row lock
    // keeps two resumes from shifting twice.
    Result<void> ResumeRow(const base::Ctx& ctx, const std::string& id) {
        auto begun = r_->DbRepository->Begin(ctx);
        if (!begun) {
            return hai::LogFail(ctx, "[ID:1712125360]", begun);
        }
        // The scope owns the transaction from here on. Every return before Commit leaves the
        // changes uncommitted.
        repository::TxScope tx(ctx, std::move(*begun));
        auto locked = r_->JadwalRepository->FindByIdForUpdate(*tx, id);
        if (!locked) {
            return hai::LogFail(ctx, "[ID:1712060577]", locked);
        }
        if (locked->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        // A second resume that waited for the row lock sees the state the first one wrote and
        // stops here, before it can shift any attempt.
        if (locked->StatusUjian != domain::kJadwalPaused) {
            return domain::ErrResumeNotPaused();
        }
        Jadwal j = std::move(*locked);
        const auto resumed_at = WallClock::now();
        // Taken before the reset below, because the shift still needs the instant after the row
        // has been cleared.
        const base::NullTime paused_at = j.PausedAt;
        j.StatusUjian = domain::kJadwalActive;
        j.PausedAt.reset();
        // The schedule moves to the day of the resume, so one paused yesterday and resumed today
        // carries today's date.
        j.Tanggal = util::LocalDate(resumed_at);
        j.UpdatedAt = WallClock::now();
        if (auto st = r_->JadwalRepository->Update(*tx, j); !st) {
            return hai::LogFail(ctx, "[ID:1712125360]", st);
        }
        // Paused through the state route there is no pause instant to shift
        // by; the attempts keep their clocks rather than lose time.
        if (paused_at) {
            if (auto st = ShiftAttempts(ctx, *tx, j.Id, *paused_at, resumed_at); !st) {
                // Returned without logging, as ShiftAttempts has already logged the failure under
                // its own tag.
                return st;
            }
        }
        if (auto st = tx.Commit(); !st) {
            return hai::LogFail(ctx, "[ID:1712125360]", st);
        }
        return domain::Ok();
    }

    Result<void> ShiftAttempts(const base::Ctx& ctx,
                               domain::Tx& tx,
                               const std::string& jadwal_id,
                               base::SystemTime paused_at,
                               base::SystemTime resumed_at) {
        // Reads through the transaction, so the attempts and the schedule change are handled as
        // one unit.
        auto attempts = r_->SiswaUjianRepository->FindByJadwalId(tx, jadwal_id);
        if (!attempts) {
            return hai::LogFail(ctx, "[ID:1712125472]", attempts);
        }
        for (auto& a : *attempts) {
            // A finished attempt has no running clock, and moving its start would falsify its
            // record.
            if (a.StatusUjian == domain::kUjianFinished) {
                continue;
            }
            auto now = WallClock::now();
            a.CreatedAt = resumed_at;
            a.UpdatedAt = now;
            // The mask limits the write to the named columns, so answers or other fields changed
            // since the read are not overwritten. The start column is added only once a new start
            // has been worked out.
            domain::SiswaUjianCols cols = domain::su::kCreatedAt | domain::su::kUpdatedAt;
            auto start = util::ParseLocalDateTime(a.MulaiUjianShadow.value_or(""));
            if (!start) {
                // A damaged start keeps its text: no guess may cut the time.
                hai::Error(ctx, "[idd]", start.error().message);
            } else {
                // Working time used before the pause. Started at 08:00, paused at 08:20 and
                // resumed at 09:00, an attempt has used 20 minutes; its start becomes 08:40, so
                // those 20 minutes still count and the 40 paused ones do not.
                auto used = std::chrono::duration_cast<std::chrono::seconds>(paused_at - *start);
                a.MulaiUjianShadow = util::FormatDateTime(now - used);
                cols |= domain::su::kMulaiUjianShadow;
            }
            hai::Info(ctx, "[ID:1712126239] adjusting point student-examination: [" + a.Id + "]");
            // A start or finish that got in since the read owns the clock now.
            auto changed = r_->SiswaUjianRepository->Update(tx, a, cols, a.StatusUjian);
            // Only a failed query stops the resume. The value inside the result is not examined,
            // so an attempt whose state has moved on does not undo the others.
            if (!changed) {
                return hai::LogFail(ctx, "[ID:1712126239]", changed);
            }
        }
        return domain::Ok();
    }

    // The numbers under a new inquiry key; a cache failure is not looked at,
    // as the key then simply finds nothing.
    std::string KeepInquiry(const std::vector<std::string>& numbers) {
        std::string key = util::NewULID();
        // An empty list is stored too, so the caller always gets a key; when read back it yields
        // no numbers.
        std::string json = numbers.empty() ? "null" : util::json::ToJson(numbers);
        (void)r_->CacheGeneralRepository->Set(kInquiryPrefix + key, json, kInquiryTtl);
        return key;
    }

    // The listed participants of an inquiry onto a new schedule's list. A
    // failure leaves the schedule without them and is only logged: the
    // schedule itself stands.
    void ParticipantAppend(const base::Ctx& ctx,
                           const std::string& key,
                           const std::string& jadwal_id) {
        std::vector<std::string> numbers;
        // An unknown or expired key and a failed cache read look the same here: no numbers, and
        // the method returns without a log entry.
        if (auto cached = r_->CacheGeneralRepository->Get(kInquiryPrefix + key)) {
            numbers = IdsOf(*cached);
        }
        if (numbers.empty()) {
            return;
        }
        auto pesertas = r_->PesertaRepository->FindByNoUjians(ctx, numbers);
        if (!pesertas) {
            hai::Error(ctx, "[ID:201100-1-094223]", pesertas.error().What());
            return;
        }
        std::unordered_map<std::string, std::string> id_of;
        for (const auto& p : *pesertas) {
            id_of.emplace(p.NoUjian, p.Id);
        }
        std::vector<JadwalPeserta> rows;
        // Walks the inquiry's numbers, which keeps their order. A number that matches no
        // participant is dropped without an error.
        for (const auto& n : numbers) {
            if (auto p = id_of.find(n); p != id_of.end()) {
                rows.push_back({util::NewUUID(), jadwal_id, p->second});
            }
        }
        if (auto st = r_->JadwalPesertaRepository->SaveAll(ctx, rows); !st) {
            hai::Error(ctx, "[ID:201100-1-094223]", st.error().What());
        }
    }

    container::Repository* r_;
};

// Works on the rows that tie participants to a schedule. Index is open to any caller that reaches
// it, while Store and Delete accept only a head role or the schedule's author.
class jadwalPesertaMasterService final : public domain::JadwalPesertaMasterService {
public:
    explicit jadwalPesertaMasterService(container::Repository* r) : r_(r) {}

    Result<std::vector<dto::JadwalPesertaMasterData>> Index(
        const base::Ctx& ctx, const dto::QueryJadwalPeserta& q) override {
        auto found = r_->JadwalRepository->FindById(ctx, q.JadwalId);
        if (!found) {
            return hai::LogFail(ctx, "[ID:20112-164223]", found);
        }
        std::vector<dto::JadwalPesertaMasterData> out;
        // An unknown schedule gives an empty list here, whereas Store answers the same case with a
        // not-found error.
        if (found->Id.empty()) {
            return out;
        }
        auto rows = r_->JadwalPesertaRepository->FindByJadwalIds(ctx, {found->Id});
        if (!rows) {
            return hai::LogFail(ctx, "[ID:20112-174223]", rows);
        }
        if (rows->empty()) {
            return out;
        }
        std::unordered_map<std::string, std::string> row_of;  // the last row read wins
        std::vector<std::string> ids;
        for (const auto& r : *rows) {
            // second is true only for a first insertion, so each participant is queried once while
            // the map keeps the latest row. Rows r1 and r2 for the same participant give one id,
            // mapped to r2.
            if (row_of.insert_or_assign(r.PesertaID, r.Id).second) {
                ids.push_back(r.PesertaID);
            }
        }
        auto pesertas = r_->PesertaRepository->FindByIds(ctx, ids);
        if (!pesertas) {
            return hai::LogFail(ctx, "[ID:20112-194223]", pesertas);
        }
        // Newest participants come first; the stable sort keeps the query order among equal
        // creation times.
        std::stable_sort(pesertas->begin(), pesertas->end(),
                         [](const domain::Peserta& a, const domain::Peserta& b) {
                             return a.CreatedAt > b.CreatedAt;
                         });
        out.reserve(pesertas->size());
        for (const auto& p : *pesertas) {
            // The first field is the id of the list row, not of the participant; it is the kind of
            // id Delete expects.
            out.push_back({row_of[p.Id], PesertaDataOf(p)});
        }
        return out;
    }

    Result<void> Store(const base::Ctx& ctx, const dto::CreateJadwalPesertaReq& req) override {
        auto found = r_->JadwalRepository->FindById(ctx, req.jadwal_id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201116-1-105223]", found);
        }
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        if (!MayChange(ctx, *found)) {
            return domain::ErrPermission();
        }
        // Numbers without a matching participant are simply absent from the result, so they are
        // neither added nor reported.
        auto pesertas = r_->PesertaRepository->FindByNoUjians(ctx, req.no_ujian);
        if (!pesertas) {
            return hai::LogFail(ctx, "[ID:201116-1-115223]", pesertas);
        }
        std::vector<JadwalPeserta> rows;
        for (const auto& p : *pesertas) {
            auto listed = r_->JadwalPesertaRepository->FindByJadwalAndPeserta(ctx, found->Id, p.Id);
            if (!listed) {
                return hai::LogFail(ctx, "[ID:201116-1-105223]", listed);
            }
            if (!listed->Id.empty()) {
                // One participant already listed rejects the whole request. Rows are only
                // collected in this loop and saved after it, so nothing has been written by then.
                return domain::ErrPesertaInJadwal(p.NoUjian);
            }
            rows.push_back({util::NewUUID(), found->Id, p.Id});
        }
        if (auto st = r_->JadwalPesertaRepository->SaveAll(ctx, rows); !st) {
            return hai::LogFail(ctx, "[ID:201116-1-165223]", st);
        }
        return domain::Ok();
    }

    Result<void> Delete(const base::Ctx& ctx, const std::vector<std::string>& ids) override {
        if (!IsHead(dto::GetUserValueInterface(ctx))) {
            // Below the head roles a row goes only with its schedule's author.
            auto rows = r_->JadwalPesertaRepository->FindByIds(ctx, ids);
            if (!rows) {
                return hai::LogFail(ctx, "[ID:201116-1-355223]", rows);
            }
            // The ids may span several schedules, so the distinct ones are gathered and each is
            // checked for its author.
            std::set<std::string> jadwal_ids;
            for (const auto& r : *rows) {
                jadwal_ids.insert(r.JadwalID);
            }
            auto schedules = r_->JadwalRepository->FindByIds(
                ctx, std::vector<std::string>(jadwal_ids.begin(), jadwal_ids.end()));
            if (!schedules) {
                return hai::LogFail(ctx, "[ID:201116-1-355223]", schedules);
            }
            std::size_t mine = 0;
            for (const auto& j : *schedules) {
                mine += MayChange(ctx, j) ? 1 : 0;
            }
            // The counts match only if every schedule was found and belongs to the caller. With
            // rows from schedules A and B and a caller who wrote only A, 1 differs from 2 and
            // nothing is deleted. A schedule that was not found also leads to a refusal.
            if (mine != jadwal_ids.size()) {
                return domain::ErrPermission();
            }
        }
        if (auto st = r_->JadwalPesertaRepository->DeleteByIds(ctx, ids); !st) {
            return hai::LogFail(ctx, "[ID:201116-1-355223]", st);
        }
        return domain::Ok();
    }

private:
    // The same rule as in Changeable, applied to a row already loaded. It logs each refusal
    // itself, so callers only return the error.
    bool MayChange(const base::Ctx& ctx, const Jadwal& j) {
        auto me = dto::GetUserValueInterface(ctx);
        if (IsHead(me) || me.id == j.CreatedBy) {
            return true;
        }
        hai::Error(ctx, "[ID:201116-1-105223]", "user not author of jadwal");
        return false;
    }

    container::Repository* r_;
};

}  // namespace

// The service keeps the raw pointer and does not own it, so the container must outlive the
// returned object.
std::unique_ptr<domain::JadwalService> NewJadwal(container::Repository* r) {
    return std::make_unique<jadwalService>(r);
}

// Both services can share one container, since neither keeps anything else between calls.
std::unique_ptr<domain::JadwalPesertaMasterService> NewJadwalPesertaMaster(
    container::Repository* r) {
    return std::make_unique<jadwalPesertaMasterService>(r);
}

}  // namespace service
