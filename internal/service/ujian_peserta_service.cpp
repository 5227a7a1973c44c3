/*
 * Shows a participant today's exam schedules and carries one exam attempt from enrolment to
 * finish. The first service merges active schedules, earlier attempts and admission rules into a
 * list; the second repeats those rules in Store before it saves an attempt in the enrolled state.
 * Its Index then leaves the attempt's id in the general cache once the start time has passed, and
 * Start needs that entry to set the attempt running. NextPart and ReleaseTransition change a
 * running attempt, and Finish hands it to the evaluation helper. The participant comes from the
 * request context, and both services borrow the repository container.
 */
#include "internal/service/ujian_peserta_service.hpp"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/cache.hpp"
#include "domain/competence.hpp"
#include "domain/db.hpp"
#include "domain/evaluate.hpp"
#include "domain/group.hpp"
#include "domain/jadwal.hpp"
#include "domain/matpel.hpp"
#include "domain/peserta.hpp"
#include "domain/sesi_schedule.hpp"
#include "domain/siswa_ujian.hpp"
#include "domain/token.hpp"
#include "dto/jadwal_req.hpp"
#include "internal/base/fiber.hpp"
#include "internal/config/config.hpp"
#include "internal/util/busy_marks.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/local_day.hpp"
#include "internal/util/record.hpp"
#include "internal/util/timefmt.hpp"

namespace service {

namespace {

using base::SystemTime;
using domain::Result;
using domain::Status;

// ActiveSchedules reads and writes the whole list under this one key, so the entry must hold
// nothing that depends on the participant.
constexpr const char* kActiveScheduleKey = "exam_cache_active_schedule";
// Enrolment is offered from this many minutes before the start.
constexpr double kEnrolAheadMinutes = 15;

// Cuts the clock to whole milliseconds, so the instants compared and stored here share one
// precision.
SystemTime Now() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now());
}

// "2006-01-02 15:04:05" of t in local time: the attempt's clock texts.
std::string LocalDateTime(SystemTime t) {
    // Fractions of a second are dropped, because the text ends at seconds.
    std::time_t secs =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
    // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 2 prints as 2024-03.
    const std::tm tm = util::LocalCalendar(secs);
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", tm.tm_year + 1900,
                       tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// A local clock text as an instant; an unreadable one lies long past, so it
// never holds anyone back.
SystemTime LocalOrLongPast(const std::string& text) {
    auto t = util::ParseLocalDateTime(text);
    // The fallback is the clock's epoch. A schedule with a broken start time therefore counts as
    // already started, and an attempt with a broken start text counts as running for decades.
    return t ? *t : SystemTime{};
}

SystemTime ScheduleStart(const domain::Jadwal& j) {
    // Mulai carries hours and minutes, so the seconds are added here: "2024-03-05" and "07:30"
    // become "2024-03-05 07:30:00".
    return LocalOrLongPast(j.Tanggal + " " + j.Mulai + ":00");
}

// Keeps fractions and the sign: from 07:30:00 to 07:29:30 is -0.5. Callers rely on a negative
// result for a start that has already passed.
double MinutesBetween(SystemTime from, SystemTime to) {
    return std::chrono::duration<double, std::ratio<60>>(to - from).count();
}

// An attempt without a creation time does not count as today's.
bool CreatedToday(const base::NullTime& created, SystemTime now) {
    if (!created) {
        return false;
    }
    auto [start, end] = util::LocalDayBounds(now);
    // The day is half open: local midnight belongs to the day it begins, so an instant on the
    // boundary falls in one day and not in two.
    return *created >= start && *created < end;
}

// Unreadable JSON and an empty list look the same to the caller. A failed read may leave some
// elements behind, so they are cleared rather than used as a partial list.
std::vector<std::string> IdList(std::string_view json) {
    std::vector<std::string> out;
    if (!util::json::Read(json, out)) {
        out.clear();
    }
    return out;
}

dto::JadwalSetting SettingOf(const domain::Jadwal& j) {
    dto::JadwalSetting s;
    if (!util::json::Read(j.Setting, s)) {
        // As in IdList, a half-read value is dropped, and the schedule falls back to the default
        // settings.
        s = {};
    }
    return s;
}

// Yields an empty id when the context carries no participant; callers pass it on to their lookups
// without a check of their own.
std::string PesertaIdOf(const base::Ctx& ctx) { return ctx.peserta ? ctx.peserta->id : ""; }

// Whether a subject is taught to a participant of this religion and major.
// The key form (religion, a colon, then a major or the number of majors)
// makes "no religion" and "no majors" match everyone.
bool SubjectOpen(const domain::Matpel& m, const std::string& agama, const std::string& jurusan) {
    // A missing religion becomes an empty key part. Religion 3 with majors ["7","9"] gives, among
    // others, 3:7 and 3:9, and a participant of religion 3 and major 9 matches the last probe.
    const std::string r = m.AgamaId.value_or("");
    std::vector<std::string> majors = IdList(m.JurusanId.value_or(""));
    std::set<std::string> keys;
    for (const auto& j : majors) {
        keys.insert(r + ":" + j);
    }
    // With no majors this is the one key in the set: religion 3 gives 3:0, which the second probe
    // finds whatever the participant's major, and no religion gives :0, which the first probe
    // finds for everyone.
    keys.insert(r + ":" + std::to_string(majors.size()));
    for (const std::string& probe :
         {std::string(":0"), agama + ":0", ":" + jurusan, agama + ":" + jurusan}) {
        if (keys.count(probe) != 0) {
            return true;
        }
    }
    return false;
}

// The maps point into the two row vectors. The rows must not change once the maps are built, and a
// copy of the struct would still point into the original, which is why LoadCatalogue fills one in
// place.
struct Catalogue {
    std::vector<domain::Banksoal> bank_rows;
    std::vector<domain::Matpel> subject_rows;
    std::unordered_map<std::string, const domain::Banksoal*> banks;
    std::unordered_map<std::string, const domain::Matpel*> subjects;
};

// The banks of the ids and their subjects, read once for every schedule of
// the call; the codes name each read's failure.
Status LoadCatalogue(container::Repository* r,
                     const base::Ctx& ctx,
                     const std::vector<std::string>& bank_ids,
                     Catalogue& cat,
                     std::string_view bank_code,
                     std::string_view subject_code) {
    // With no ids the query is skipped and the catalogue stays empty, which is a success;
    // OpeningBank then finds nothing.
    if (!bank_ids.empty()) {
        auto b = r->BanksoalRepository->FindByIds(ctx, bank_ids);
        if (!b) {
            return hai::LogFail(ctx, bank_code, b);
        }
        cat.bank_rows = std::move(*b);
    }
    if (!cat.bank_rows.empty()) {
        std::vector<std::string> matpel_ids;
        for (const auto& b : cat.bank_rows) {
            // A bank without a subject contributes an empty id. The read still covers the other
            // banks, and OpeningBank passes over a bank whose subject was not found.
            matpel_ids.push_back(b.MatpelId.value_or(""));
        }
        auto m = r->MatpelRepository->FindByIds(ctx, matpel_ids);
        if (!m) {
            return hai::LogFail(ctx, subject_code, m);
        }
        cat.subject_rows = std::move(*m);
    }
    // The maps are built after both row vectors have their final contents, since a later
    // assignment to the vectors would leave the pointers dangling. For a repeated id, emplace
    // keeps the first row.
    for (const auto& b : cat.bank_rows) {
        cat.banks.emplace(b.Id, &b);
    }
    for (const auto& m : cat.subject_rows) {
        cat.subjects.emplace(m.Id, &m);
    }
    return {};
}

// The first of the schedule's banks, in its listed order, whose subject is
// open to the participant; nullptr when none is.
const domain::Banksoal* OpeningBank(const std::vector<std::string>& bank_ids,
                                    const Catalogue& c,
                                    const domain::Peserta& p) {
    // The order of bank_ids decides the result: if the second and third banks are both open to the
    // participant, the second is returned. The pointer leads into the catalogue and is valid as
    // long as that lives.
    for (const auto& id : bank_ids) {
        auto b = c.banks.find(id);
        if (b == c.banks.end()) {
            // An id with no bank row is passed over, so a stale entry in the schedule does not
            // hide the banks listed after it.
            continue;
        }
        auto m = c.subjects.find(b->second->MatpelId.value_or(""));
        if (m == c.subjects.end()) {
            continue;
        }
        if (SubjectOpen(*m->second, p.AgamaId, p.JurusanId)) {
            return b->second;
        }
    }
    return nullptr;
}

// The group rule of a "CP" schedule: a member of a listed group or of a
// direct child of one. No readable group list sets no condition.
bool GroupsAdmit(const domain::Jadwal& j,
                 const std::unordered_set<std::string>& member_of,
                 const std::unordered_multimap<std::string, std::string>& children) {
    // Other participant kinds pass here; the "SP" list needs a read of its own, which the callers
    // make.
    if (j.Participant != "CP") {
        return true;
    }
    std::vector<std::string> listed = IdList(j.GroupIds.value_or(""));
    if (listed.empty()) {
        return true;
    }
    for (const auto& g : listed) {
        if (member_of.count(g) != 0) {
            return true;
        }
        // Looks one level down: with A listed and B a child of A, a member of B is admitted, but a
        // member of a child of B is not.
        auto [from, to] = children.equal_range(g);
        for (auto it = from; it != to; ++it) {
            if (member_of.count(it->second) != 0) {
                return true;
            }
        }
    }
    return false;
}

// The participant's own group ids, next to the parent links of the whole group table. GroupsAdmit
// takes both, so one read serves a whole loop over schedules.
struct Memberships {
    std::unordered_set<std::string> member_of;
    std::unordered_multimap<std::string, std::string> children;  // parent id -> child id
};

// Both reads are made before either result is checked, and a failure of the member read is
// reported ahead of one of the group read. The two codes let callers choose what the log shows.
Result<Memberships> ReadMemberships(container::Repository* r,
                                    const base::Ctx& ctx,
                                    const std::string& pid,
                                    const char* members_loc,
                                    const char* groups_loc) {
    // decltype only takes the type of the call; the queries themselves run inside Together. The
    // optionals stand empty until the lambdas fill them.
    std::optional<decltype(r->GroupMemberRepository->FindByStudentId(ctx, pid))> members;
    std::optional<decltype(r->GroupRepository->Find(ctx))> groups;
    base::Together({
        [&] { members.emplace(r->GroupMemberRepository->FindByStudentId(ctx, pid)); },
        [&] { groups.emplace(r->GroupRepository->Find(ctx)); },
    });
    if (!*members) {
        return hai::LogFail(ctx, members_loc, *members);
    }
    if (!*groups) {
        return hai::LogFail(ctx, groups_loc, *groups);
    }
    Memberships m;
    for (const auto& gm : **members) {
        m.member_of.insert(gm.GroupId);
    }
    for (const auto& g : **groups) {
        // Top-level groups, with a missing or empty parent, get no entry, so an empty id in a
        // schedule's list cannot pull them in as children.
        if (g.ParentId && !g.ParentId->empty()) {
            m.children.emplace(*g.ParentId, g.Id);
        }
    }
    return m;
}

// Reads back the text ActiveSchedules stores with ToJson, so both sides must use the same element
// type. It is handed to GetAs as a template argument.
Result<std::vector<domain::Jadwal>> DecodeSchedules(std::string_view bytes) {
    return util::json::FromJson<std::vector<domain::Jadwal>>(bytes);
}

class jadwalPesertaService final : public domain::JadwalPesertaService {
public:
    // A null config simply leaves the exam cache off, and schedules then come from the repository
    // on each call.
    jadwalPesertaService(container::Repository* r, const config::Config* cfg)
        : r_(r), exam_cache_(cfg != nullptr && cfg->Server.ServerCacheInExam) {}

    // Reads in two rounds: participant, schedules and groups first, then the attempts and banks
    // that depend on the schedules. The loop afterwards drops what the participant may not see. An
    // attempt from today that is not finished bypasses the admission rules, which were met at
    // enrolment.
    Result<std::vector<dto::JadwalPesertaData>> Index(const base::Ctx& call) override {
        // The reads go out together where one does not need another's rows;
        // their failures are taken in the order the steps are listed.
        const base::Ctx ctx = r_->DbRepository->Shared(call);
        const std::string pid = PesertaIdOf(ctx);
        std::optional<Result<domain::Peserta>> peserta;
        std::optional<decltype(ActiveSchedules(ctx))> schedules;
        std::optional<Result<Memberships>> groups;
        base::Together({
            [&] { peserta.emplace(r_->PesertaRepository->FindById(ctx, pid)); },
            [&] { schedules.emplace(ActiveSchedules(ctx)); },
            [&] {
                groups.emplace(
                    ReadMemberships(r_, ctx, pid, "[ID:201222-3-017023]", "[ID:201117-1-119123]"));
            },
        });
        if (!*peserta) {
            return hai::LogFail(ctx, "[ID:201222-9-007023]", *peserta);
        }
        if (!*schedules) {
            // ActiveSchedules has already logged this failure, so it is passed on as it is.
            return schedules->error();
        }
        // The three stars go through the optional, the result and the shared pointer. The local
        // optional keeps its share of the list, so the reference stays valid if the cache entry is
        // replaced meanwhile.
        const std::vector<domain::Jadwal>& active = ***schedules;

        // Runs parallel to active: bank_lists[i] belongs to active[i], and the loop below relies
        // on that. bank_ids joins the lists so that a single catalogue read covers them.
        std::vector<std::vector<std::string>> bank_lists;
        std::vector<std::string> bank_ids;
        for (const auto& j : active) {
            bank_lists.push_back(IdList(j.BanksoalId));
            bank_ids.insert(bank_ids.end(), bank_lists.back().begin(), bank_lists.back().end());
        }
        // Stays empty when there are no active schedules, which is why it is tested before its
        // result is.
        std::optional<Result<std::vector<domain::SiswaUjian>>> found;
        Catalogue cat;
        std::optional<Status> catalogue;
        base::Together({
            [&] {
                if (active.empty()) {
                    return;
                }
                std::vector<std::string> ids;
                ids.reserve(active.size());
                for (const auto& j : active) {
                    ids.push_back(j.Id);
                }
                found.emplace(r_->SiswaUjianRepository->FindByPesertaIdAndJadwalIds(ctx, pid, ids));
            },
            [&] {
                catalogue.emplace(LoadCatalogue(r_, ctx, bank_ids, cat, "[ID:201222-4-017023]",
                                                "[ID:201222-5-017023]"));
            },
        });
        std::unordered_map<std::string, domain::SiswaUjian> attempts;
        if (found) {
            if (!*found) {
                return hai::LogFail(ctx, "[ID:201222-2-017023]", *found);
            }
            for (auto& a : **found) {
                attempts.emplace(a.JadwalId, std::move(a));
            }
        }
        // The group read ended in the first round, but its failure is reported only here, after
        // that of the attempts.
        if (!*groups) {
            return groups->error();
        }
        if (!*catalogue) {
            return catalogue->error();
        }

        // One instant serves the whole loop, so a request that runs across midnight does not judge
        // its schedules by two different days.
        const SystemTime now = Now();
        const std::string today = util::LocalDate(now);
        std::vector<dto::JadwalPesertaData> out;
        for (std::size_t i = 0; i < active.size(); ++i) {
            const domain::Jadwal& j = active[i];
            // Compares texts, so Tanggal has to be in the form LocalDate writes.
            if (j.Tanggal != today) {
                continue;
            }
            // Starts as neither active nor allowed, with status -1; a schedule the participant has
            // not enrolled in keeps that -1.
            dto::JadwalPesertaData item{
                j.Id, false, j.Alias, j.Tanggal, j.Mulai, SettingOf(j).token, false, -1};
            // A finished attempt, or one created on another day, takes the schedule off the list
            // instead of offering enrolment again.
            if (auto a = attempts.find(j.Id); a != attempts.end()) {
                if (a->second.StatusUjian == domain::kUjianFinished ||
                    !CreatedToday(a->second.CreatedAt, now)) {
                    continue;
                }
                item.active = true;
                item.allow = true;
                item.status = a->second.StatusUjian;
                out.push_back(std::move(item));
                continue;
            }
            if (OpeningBank(bank_lists[i], cat, **peserta) == nullptr) {
                continue;
            }
            // This query runs once per "SP" schedule that got this far. If it fails, only this
            // schedule is left out and the list still goes back, whereas Store refuses the
            // enrolment on the same failure.
            if (j.Participant == "SP") {
                auto row = r_->JadwalPesertaRepository->FindByJadwalAndPeserta(ctx, j.Id, pid);
                if (!row) {
                    hai::Error(ctx, "[ID:201119-1-455223]", row.error().What());
                    continue;
                }
                if (row->Id.empty()) {
                    continue;
                }
            }
            if (!GroupsAdmit(j, (*groups)->member_of, (*groups)->children)) {
                continue;
            }
            // Only for a schedule that is listed.
            const SystemTime start = ScheduleStart(j);
            // For a start at 08:00, 07:44:30 is 15.5 minutes ahead and not allowed, while 07:45:00
            // is exactly 15 and allowed. After the start the value is negative, so enrolment stays
            // open.
            item.allow = MinutesBetween(now, start) <= kEnrolAheadMinutes;
            out.push_back(std::move(item));
        }
        return out;
    }

private:
    // One shared list for every participant while the exam cache keeps it;
    // decoded once per cache entry, not per request.
    Result<std::shared_ptr<const std::vector<domain::Jadwal>>> ActiveSchedules(
        const base::Ctx& ctx) {
        if (exam_cache_) {
            auto hit = domain::GetAs<std::vector<domain::Jadwal>, DecodeSchedules>(
                *r_->CacheExamRepository, kActiveScheduleKey);
            // A cached empty list counts as a miss, so newly activated schedules show up without
            // waiting for that entry to go.
            if (hit && !(*hit)->empty()) {
                hai::Info(ctx, "[ID:1710913224] schedule-active from cache");
                return *hit;
            }
        }
        auto found = r_->JadwalRepository->FindActive(ctx);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201222-1-017023]", found);
        }
        // The result of Set is ignored because the cache is only a shortcut: the rows just read
        // are returned either way. The text must be made before the rows are moved out below.
        if (exam_cache_) {
            (void)r_->CacheExamRepository->Set(kActiveScheduleKey, util::json::ToJson(*found),
                                               std::chrono::seconds(0));
        }
        return std::make_shared<const std::vector<domain::Jadwal>>(std::move(*found));
    }

    // Borrowed, not owned: the container must outlive this service.
    container::Repository* r_;
    bool exam_cache_;
};

// Moves an attempt from enrolled to running to finished. State changes in the repository are
// guarded by the state they start from, and the busy marks keep one participant's overlapping
// enrolments or finishes apart.
class siswaUjianPesertaService final : public domain::SiswaUjianPesertaService {
public:
    siswaUjianPesertaService(container::Repository* r, container::Helper* h) : r_(r), h_(h) {}

    // Enrols the participant in a schedule, or succeeds without change if an attempt is already
    // there. The checks run in the order token, bank, session, date and state, then list or
    // groups; the first that fails decides the error.
    Status Store(const base::Ctx& call, const dto::EnrollReq& req) override {
        // Reads that need only the request go out together, then those that
        // need the schedule; the checks keep their order.
        const base::Ctx ctx = r_->DbRepository->Shared(call);
        const std::string pid = PesertaIdOf(ctx);
        // The local holds the mark until the method returns, covering the time between looking for
        // an attempt and saving one. Without it, two quick requests could both find none.
        auto mark = marks_.Take("enroll:" + pid);
        if (!mark) {
            hai::Error(ctx, "[ID:1733586710]", "concurrent prevention in enrollment");
            return domain::ErrRaceConditionError();
        }
        std::optional<Result<domain::Peserta>> peserta;
        std::optional<Result<domain::SiswaUjian>> existing;
        std::optional<Result<domain::Jadwal>> jadwal;
        base::Together({
            [&] { peserta.emplace(r_->PesertaRepository->FindById(ctx, pid)); },
            [&] {
                existing.emplace(
                    r_->SiswaUjianRepository->FindByPesertaIdAndJadwalId(ctx, pid, req.jadwal_id));
            },
            [&] { jadwal.emplace(r_->JadwalRepository->FindById(ctx, req.jadwal_id)); },
        });
        if (!*peserta) {
            return hai::LogFail(ctx, "[ID:201222-5-087023]", *peserta);
        }
        if (!*existing) {
            return hai::LogFail(ctx, "[ID:201222-6-087023]", *existing);
        }
        // Comes before the schedule's result and the token are looked at, so repeating an
        // enrolment succeeds even with an outdated token.
        if (!(*existing)->Id.empty()) {
            hai::Error(ctx, "[ID:201222-7-087023]", "use existing siswa-ujian");
            return domain::Ok();
        }
        if (!*jadwal) {
            return hai::LogFail(ctx, "[ID:201215-1-337123]", *jadwal);
        }
        // These refer into the optionals above, which must stay untouched while the second round
        // and the checks use them.
        const domain::Jadwal& j = **jadwal;
        const domain::Peserta& p = **peserta;
        const std::vector<std::string> bank_ids = IdList(j.BanksoalId);
        // This flag and the three below choose which reads go out, and later which results are
        // opened. Both places must test the same condition, because opening an optional whose read
        // was not made is undefined.
        const bool needs_token = SettingOf(j).token;
        const bool by_event = j.EventId && !j.EventId->empty();
        const bool by_list = j.Participant == "SP";
        // A "CP" schedule without a readable group list sets no condition in GroupsAdmit, so its
        // group reads are left out.
        const bool by_groups = j.Participant == "CP" && !IdList(j.GroupIds.value_or("")).empty();

        std::optional<Result<domain::Token>> current;
        Catalogue cat;
        std::optional<Status> catalogue;
        std::optional<Result<domain::SesiSchedule>> roster;
        std::optional<Result<domain::JadwalPeserta>> listed;
        std::optional<Result<Memberships>> groups;
        base::Together({
            [&] {
                if (needs_token) {
                    current.emplace(h_->TokenHelper->GetToken(ctx));
                }
            },
            [&] {
                catalogue.emplace(LoadCatalogue(r_, ctx, bank_ids, cat, "[ID:201222-2-097023]",
                                                "[ID:201222-3-097023]"));
            },
            [&] {
                if (by_event) {
                    roster.emplace(
                        r_->SesiScheduleRepository->FindByJadwalAndStudent(ctx, j.Id, pid));
                }
            },
            [&] {
                if (by_list) {
                    listed.emplace(
                        r_->JadwalPesertaRepository->FindByJadwalAndPeserta(ctx, j.Id, pid));
                } else if (by_groups) {
                    groups.emplace(ReadMemberships(r_, ctx, pid, "[ID:201222-3-017023]",
                                                   "[ID:201117-1-119123]"));
                }
            },
        });
        // Stays empty for a schedule that asks for no token, and the saved row then records none.
        std::optional<std::string> token_used;
        if (needs_token) {
            if (!*current) {
                return hai::LogFail(ctx, "[ID:201222-1-097023]", *current);
            }
            // The text must match exactly, letter case included, and the current token must have
            // status 1.
            if (req.token != (*current)->Token || (*current)->Status != 1) {
                return domain::ErrTokenInvalid();
            }
            token_used = (*current)->Token;
        }
        if (!*catalogue) {
            return catalogue->error();
        }
        // The bank chosen here is fixed in the attempt, so the order of the schedule's bank list
        // settles which questions a participant gets when several are open.
        const domain::Banksoal* bank = OpeningBank(bank_ids, cat, p);
        if (bank == nullptr) {
            hai::Error(ctx, "[ID:201222-4-097023]", "");
            return domain::ErrBanksoalNotFound();
        }

        // With an event, the session comes from the roster for this schedule, and a participant
        // without a roster row counts as session 0. For a schedule in session 2 that means 0
        // against 2, so enrolment is refused. Without an event, the participant's own session is
        // compared.
        if (by_event) {
            if (!*roster) {
                return hai::LogFail(ctx, "[ID:201015-1-243123]", *roster);
            }
            const int sesi = (*roster)->Id.empty() ? 0 : (*roster)->Sesi;
            if (sesi != j.Sesi) {
                return domain::ErrSesiInvalid();
            }
        } else if (p.Sesi != j.Sesi) {
            return domain::ErrSesiInvalid();
        }

        // The same instant is used for the date check and the row's times, so an attempt cannot be
        // dated to a day other than the one checked.
        const SystemTime now = Now();
        if (j.StatusUjian != domain::kJadwalActive || j.Tanggal != util::LocalDate(now)) {
            return domain::ErrPermission();
        }
        if (by_list) {
            if (!*listed) {
                return hai::LogFail(ctx, "[ID:201119-1-455223]", *listed);
            }
            if ((*listed)->Id.empty()) {
                return domain::ErrPermission();
            }
        } else if (by_groups) {
            if (!*groups) {
                return groups->error();
            }
            if (!GroupsAdmit(j, (*groups)->member_of, (*groups)->children)) {
                return domain::ErrPermission();
            }
        }

        // The clock texts set here are provisional; Start overwrites both when the exam begins.
        // Parts count from 1, and NextPart goes on from there.
        domain::SiswaUjian row;
        row.Id = util::NewUUID();
        row.PesertaId = pid;
        row.JadwalId = j.Id;
        row.BanksoalId = bank->Id;
        row.MulaiUjian = row.MulaiUjianShadow = LocalDateTime(now);
        row.StatusUjian = domain::kUjianEnrolled;
        row.LastPart = 1;
        row.Token = token_used;
        row.CreatedAt = row.UpdatedAt = now;
        if (auto st = r_->SiswaUjianRepository->Save(ctx, row); !st) {
            // Another server process enrolled the same pair first: its attempt
            // stands, as a second enrolment here would have found it.
            if (st.error().Is(base::Error::Kind::kDuplicate)) {
                hai::Error(ctx, "[ID:201222-7-087023]", "use existing siswa-ujian");
                return domain::Ok();
            }
            return hai::LogFail(ctx, "[ID:201222-5-097023]", st);
        }
        return domain::Ok();
    }

    // Finds the participant's open attempt of today and reports whether it can start. This call
    // has to come before Start, since it stores the id Start looks up.
    Result<dto::InquiryData> Index(const base::Ctx& ctx) override {
        const std::string pid = PesertaIdOf(ctx);
        auto active = r_->JadwalRepository->FindActive(ctx);
        if (!active) {
            return hai::LogFail(ctx, "[ID:201222-3-087023]", active);
        }
        if (active->empty()) {
            return domain::ErrUjianNotFound();
        }
        // Points into the list read above, which must not change while the map is in use.
        std::unordered_map<std::string, const domain::Jadwal*> by_id;
        std::vector<std::string> ids;
        for (const auto& j : *active) {
            by_id.emplace(j.Id, &j);
            ids.push_back(j.Id);
        }
        auto attempts = r_->SiswaUjianRepository->FindByPesertaIdAndJadwalIds(ctx, pid, ids);
        if (!attempts) {
            return hai::LogFail(ctx, "[ID:201222-4-087023]", attempts);
        }
        const SystemTime now = Now();
        // The first attempt that passes is the answer, in the order the repository returned them;
        // the rest are not looked at.
        for (const auto& a : *attempts) {
            auto j = by_id.find(a.JadwalId);
            if (a.StatusUjian == domain::kUjianFinished || !CreatedToday(a.CreatedAt, now) ||
                j == by_id.end()) {
                continue;
            }
            dto::InquiryData out{j->second->Alias, j->second->Tanggal, j->second->Mulai,
                                 j->second->Lama,  a.StatusUjian,      false};
            // Strictly later than the start: exactly at 07:30:00.000 a 07:30 exam cannot start
            // yet, a millisecond later it can.
            out.can_start = now > ScheduleStart(*j->second);
            // The id is stored only once the start time has passed, so asking early does not
            // prepare a start. A failed write is not reported here.
            if (out.can_start) {
                (void)r_->CacheGeneralRepository->Set("x-ujian-id:" + pid, a.Id,
                                                      std::chrono::seconds(0));
            }
            return out;
        }
        return domain::ErrUjianNotFound();
    }

    // Takes the attempt from the cache entry left by Index and moves it from enrolled to running.
    // For an attempt already past the enrolled state it succeeds and leaves the clock alone, so a
    // repeated call does no harm.
    Status Start(const base::Ctx& ctx) override {
        const std::string pid = PesertaIdOf(ctx);
        auto id = r_->CacheGeneralRepository->Get("x-ujian-id:" + pid);
        if (!id) {
            return hai::LogFail(ctx, "[ID:201222-1-107023]", id);
        }
        auto attempt = r_->SiswaUjianRepository->FindById(ctx, *id);
        if (!attempt) {
            return hai::LogFail(ctx, "[ID:201222-2-107023]", attempt);
        }
        // These lookups report a missing row as a success with an empty id, so it needs its own
        // check besides the failure above.
        if (attempt->Id.empty()) {
            hai::Error(ctx, "[ID:201222-3-107023]", "");
            return domain::ErrUjianNotFound();
        }
        auto jadwal = r_->JadwalRepository->FindById(ctx, attempt->JadwalId);
        if (!jadwal) {
            return hai::LogFail(ctx, "[ID:201222-4-107023]", jadwal);
        }
        if (jadwal->Id.empty()) {
            hai::Error(ctx, "[ID:201222-5-107023]", "");
            return domain::ErrUjianNotFound();
        }
        // A paused schedule's clock is moved on at resume; starting during the
        // pause would gain that time.
        if (jadwal->StatusUjian == domain::kJadwalPaused) {
            return domain::ErrUjianInvalid();
        }
        // Reached only after the pause check, so a paused schedule refuses even an attempt that
        // has already started.
        if (attempt->StatusUjian != domain::kUjianEnrolled) {
            return domain::Ok();
        }
        const SystemTime now = Now();
        // Carries just the id and the new values; the column mask below limits the update, so the
        // other fields' defaults do not reach the stored attempt.
        domain::SiswaUjian row;
        row.Id = attempt->Id;
        row.StatusUjian = domain::kUjianRunning;
        row.SisaWaktu = jadwal->Lama;
        row.MulaiUjian = row.MulaiUjianShadow = LocalDateTime(now);
        row.UpdatedAt = now;
        // Guarded by the enrolled state: a second start racing this one
        // changes nothing, so the clock is never reset.
        auto st = r_->SiswaUjianRepository->Update(
            ctx, row,
            domain::su::kStatusUjian | domain::su::kSisaWaktu | domain::su::kMulaiUjian |
                domain::su::kMulaiUjianShadow | domain::su::kUpdatedAt,
            domain::kUjianEnrolled);
        // Only a failed query is an error. An update that matched nothing means another start got
        // there first, which is as good as success.
        if (!st) {
            return hai::LogFail(ctx, "[ID:201222-6-107023]", st);
        }
        return domain::Ok();
    }

    // Ends the participant's current attempt once the schedule's minimum time has passed. The mark
    // uses a prefix of its own, so it blocks a second finish but not an enrolment.
    Status Finish(const base::Ctx& ctx) override {
        const std::string pid = PesertaIdOf(ctx);
        auto mark = marks_.Take("finish:" + pid);
        if (!mark) {
            hai::Error(ctx, "[ID:]", "prevention concurrency in finish");
            return domain::ErrRaceConditionError();
        }
        auto attempt = r_->SiswaUjianRepository->FindActiveLatestByPesertaId(ctx, pid);
        if (!attempt) {
            return hai::LogFail(ctx, "[ID:201222-7-107023]", attempt);
        }
        auto jadwal = r_->JadwalRepository->FindById(ctx, attempt->JadwalId);
        if (!jadwal) {
            return hai::LogFail(ctx, "[ID:201214-1-138023]", jadwal);
        }
        const double elapsed =
            MinutesBetween(LocalOrLongPast(attempt->MulaiUjianShadow.value_or("")), Now());
        // With a minimum of 30 and a start at 08:00:00, 08:20 gives 20 minutes and is refused; at
        // 08:30:00 the two are equal and the finish goes ahead.
        if (jadwal->MinTest > elapsed) {
            return domain::ErrMinTest(jadwal->MinTest);
        }
        if (attempt->Id.empty()) {
            hai::Error(ctx, "[ID:201222-8-107023]", "");
            return domain::ErrUjianNotFound();
        }
        auto done = h_->EvaluationHelper->FinishExam(ctx, attempt->Id);
        if (!done) {
            return hai::LogFail(ctx, "[ID:201222-9-107023]", done);
        }
        return {};
    }

    // Moves the attempt on by one part and opens a transition that ReleaseTransition later ends.
    // The number of parts comes from the competence linked to the attempt's bank.
    Status NextPart(const base::Ctx& ctx) override {
        const std::string pid = PesertaIdOf(ctx);
        auto attempt = r_->SiswaUjianRepository->FindActiveLatestByPesertaId(ctx, pid);
        if (!attempt) {
            return hai::LogFail(ctx, "[ID:1709736516]", attempt);
        }
        if (attempt->Id.empty()) {
            hai::Error(ctx, "[ID:1709736583]", "");
            return domain::ErrUjianNotFound();
        }
        auto bank = r_->BanksoalRepository->FindById(ctx, attempt->BanksoalId);
        if (!bank) {
            return hai::LogFail(ctx, "[ID:1709736621]", bank);
        }
        // A bank without a competence has no parts to step through, so the request succeeds and
        // changes nothing.
        if (!bank->CompetenceId || bank->CompetenceId->empty()) {
            return domain::Ok();
        }
        auto competence = r_->CompetenceRepository->FindById(ctx, *bank->CompetenceId);
        if (!competence) {
            return hai::LogFail(ctx, "[ID:1709736662]", competence);
        }
        // Stops at the final part: with three parts, successive calls go from 1 to 2 to 3, and a
        // further one leaves 3.
        if (attempt->LastPart == competence->TotalPart) {
            return domain::Ok();
        }
        // The new part and the start of the transition are saved in one update, so no reader sees
        // one without the other. The start is kept as whole seconds since the epoch.
        domain::SiswaUjian row;
        row.Id = attempt->Id;
        row.LastPart = attempt->LastPart + 1;
        row.TransitionState = true;
        row.TransitionStart =
            std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count();
        return Write(
            ctx, row,
            domain::su::kLastPart | domain::su::kTransitionState | domain::su::kTransitionStart,
            "[ID:1709736797]");
    }

    // Ends the transition by writing a fresh row's default values into the two transition columns;
    // LastPart is not in the mask and keeps its value.
    Status ReleaseTransition(const base::Ctx& ctx) override {
        const std::string pid = PesertaIdOf(ctx);
        auto attempt = r_->SiswaUjianRepository->FindActiveLatestByPesertaId(ctx, pid);
        if (!attempt) {
            return hai::LogFail(ctx, "[ID:1709736895]", attempt);
        }
        if (attempt->Id.empty()) {
            hai::Error(ctx, "[ID:1709736900]", "");
            return domain::ErrUjianNotFound();
        }
        domain::SiswaUjian row;
        row.Id = attempt->Id;
        return Write(ctx, row, domain::su::kTransitionState | domain::su::kTransitionStart,
                     "[ID:1709736931]");
    }

private:
    // Part changes write only their own columns and only while the attempt
    // runs; one that finished meanwhile is no longer there to change.
    Status Write(const base::Ctx& ctx,
                 const domain::SiswaUjian& row,
                 domain::SiswaUjianCols cols,
                 const char* loc) {
        // The last argument is the state the stored attempt must still have for the change to
        // apply.
        auto changed = r_->SiswaUjianRepository->Update(ctx, row, cols, domain::kUjianRunning);
        if (!changed) {
            return hai::LogFail(ctx, loc, changed);
        }
        // Nothing matched, so no running attempt has this id. Unlike in Start, this is an error,
        // because the requested change did not take place.
        if (!*changed) {
            return domain::ErrUjianNotFound();
        }
        return domain::Ok();
    }

    container::Repository* r_;
    container::Helper* h_;
    // Shared by Store and Finish, with key prefixes to tell them apart. The marks live in this
    // object, so they hold back only requests served by the same instance; across processes Store
    // relies on the repository's duplicate error.
    util::BusyMarks marks_;
};

}  // namespace

// cfg may be null and is read only during construction, so a later change to it has no effect on
// this service.
std::unique_ptr<domain::JadwalPesertaService> NewJadwalPesertaToday(container::Repository* r,
                                                                    const config::Config* cfg) {
    return std::make_unique<jadwalPesertaService>(r, cfg);
}

// Each call creates a service with its own busy marks. Requests must share one instance for the
// marks to keep them apart, and both containers must outlive it.
std::unique_ptr<domain::SiswaUjianPesertaService> NewSiswaUjianPeserta(container::Repository* r,
                                                                       container::Helper* h) {
    return std::make_unique<siswaUjianPesertaService>(r, h);
}

}  // namespace service
