/*
 * Manages exam events and builds the student cards for one of them. Index, Select, Store, Update
 * and Delete are short passes over the event repository; Update and Delete load the row first so
 * that a missing one is reported. StudentCard is the large one: it reads one page of participants,
 * gathers their sessions and rooms in bulk, and joins everything in memory by id. Schedules are
 * sorted once by StartKey, so the cards on a page share one order.
 */
#include "internal/service/event_service.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "container/container.hpp"
#include "domain/group.hpp"
#include "domain/peserta.hpp"
#include "domain/room.hpp"
#include "domain/sesi_schedule.hpp"
#include "domain/storage.hpp"
#include "internal/service/group_filter.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/record.hpp"

namespace service {

namespace {

using domain::Event;
using domain::EventJadwal;
using domain::Result;
using domain::Status;

// "2024-03-05 07:30" as a number that sorts like the time; a text that does
// not read so sorts first.
long long StartKey(const EventJadwal& j) {
    // Date and time are joined so that a single pattern checks both.
    const std::string text = j.Tanggal + " " + j.Mulai;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, used = 0;
    // %n stores how many characters were read and is not part of the returned 5. Comparing it with
    // the text's size rejects trailing characters, so "2024-03-05 07:30" reads with 16, while the
    // same text followed by ":00" does not.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%n", &y, &mo, &d, &h, &mi, &used) != 5 ||
        static_cast<std::size_t>(used) != text.size() || mo < 1 || mo > 12 || d < 1 || d > 31 ||
        h > 23 || mi > 59 || h < 0 || mi < 0) {
        // Below any key that a readable time can give, so such schedules come before the dated
        // ones.
        return LLONG_MIN;
    }
    // Each step shifts by two decimal digits, so the example becomes 202403050730. long long is
    // needed, as this is beyond 32 bits.
    return ((((static_cast<long long>(y) * 100 + mo) * 100 + d) * 100 + h) * 100) + mi;
}

// The start time of a session counted from 1, "" when the list has none.
std::string SessionStart(const std::vector<std::string>& starts, int sesi) {
    // Testing for less than 1 first also makes the cast to an unsigned size valid.
    if (sesi < 1 || static_cast<std::size_t>(sesi) > starts.size()) {
        return "";
    }
    return starts[static_cast<std::size_t>(sesi) - 1];
}

// Keeps no state between calls; the repositories and the storage helper are borrowed and must
// outlive it.
class eventUjianService final : public domain::EventService {
public:
    eventUjianService(container::Repository* r, container::Helper* h) : r_(r), h_(h) {}

    // Returns an empty optional, not an empty list, when there are no events, so callers must
    // handle that case apart.
    Result<std::optional<std::vector<dto::EventUjianData>>> Select(const base::Ctx& ctx) override {
        auto events = r_->EventRepository->Find(ctx);
        if (!events) {
            return hai::LogFail(ctx, "[ID:201221-5-587023]", events);
        }
        if (events->empty()) {
            return std::optional<std::vector<dto::EventUjianData>>();
        }
        std::vector<dto::EventUjianData> out;
        out.reserve(events->size());
        for (const auto& e : *events) {
            out.push_back({e.Id, e.Name});
        }
        return std::optional<std::vector<dto::EventUjianData>>(std::move(out));
    }

    // Uses two queries however many events there are: all events, then the schedules of all their
    // ids, grouped in memory.
    Result<std::vector<dto::EventUjianView1>> Index(const base::Ctx& ctx) override {
        auto events = r_->EventRepository->Find(ctx);
        if (!events) {
            return hai::LogFail(ctx, "[ID:201015-1-583123]", events);
        }
        std::vector<dto::EventUjianView1> out;
        if (events->empty()) {
            return out;
        }
        std::vector<std::string> ids;
        for (const auto& e : *events) {
            ids.push_back(e.Id);
        }
        auto jadwals = r_->EventRepository->FindJadwals(ctx, ids);
        if (!jadwals) {
            return hai::LogFail(ctx, "[ID:201016-1-033123]", jadwals);
        }
        std::unordered_map<std::string, std::vector<dto::JadwalShort>> of_event;
        for (const auto& j : *jadwals) {
            // A schedule without an event id is filed under the empty key.
            of_event[j.EventId.value_or("")].push_back({j.Id, j.Alias, j.Tanggal});
        }
        out.reserve(events->size());
        for (const auto& e : *events) {
            dto::EventUjianView1 v{e.Id, e.Name, {}};
            if (auto it = of_event.find(e.Id); it != of_event.end()) {
                // The list can be moved out because an event id is looked up once; an event
                // without schedules keeps its empty list.
                v.schedules = std::move(it->second);
            }
            out.push_back(std::move(v));
        }
        return out;
    }

    Status Store(const base::Ctx& ctx, const dto::EventUjianReq& req) override {
        // One reading of the clock, so both timestamps of a new event are equal.
        auto now = std::chrono::system_clock::now();
        Event e{util::NewUUID(), req.name, now, now};
        if (auto st = r_->EventRepository->Save(ctx, {e}); !st) {
            return hai::LogFail(ctx, "[ID:201016-1-293123]", st);
        }
        return domain::Ok();
    }

    Status Update(const base::Ctx& ctx, const dto::EventUjianReq& req) override {
        auto found = r_->EventRepository->FindById(ctx, req.id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201016-1-268123]", found);
        }
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        // Only the name and the update time change on the loaded row, so the other fields are
        // written back as they were read.
        found->Name = req.name;
        found->UpdatedAt = std::chrono::system_clock::now();
        if (auto st = r_->EventRepository->Update(ctx, *found); !st) {
            return hai::LogFail(ctx, "[ID:201016-1-288123]", st);
        }
        return domain::Ok();
    }

    Status Delete(const base::Ctx& ctx, const std::string& id) override {
        auto found = r_->EventRepository->FindById(ctx, id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201016-1-228123]", found);
        }
        // The repository reports a missing row as one with an empty Id, not as an error, so the
        // two cases are tested separately.
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        if (auto st = r_->EventRepository->DeleteById(ctx, found->Id); !st) {
            return hai::LogFail(ctx, "[ID:201016-1-258123]", st);
        }
        return domain::Ok();
    }

    // A fixed number of statements whatever the page size: sub-groups,
    // event, page and count, schedules, roster, placements, rooms.
    Result<dto::Pagination<dto::StudentCard>> StudentCard(const base::Ctx& ctx,
                                                          const std::string& event_id,
                                                          dto::QueryPeserta q) override {
        // Must run before pq is filled, since pq copies q.GroupId. q is passed by value, so the
        // caller's query is left alone.
        if (auto st = WidenGroups(ctx, *r_->GroupRepository, q.GroupId, "[ID:201100-1-052223]");
            !st) {
            hai::Error(ctx, "[ID:201100-2-052223]", st.error().What());
            return st.error();
        }
        q.Status = -1;
        auto event = r_->EventRepository->FindById(ctx, event_id);
        if (!event) {
            return hai::LogFail(ctx, "[ID:201122-1-190123", event);
        }
        if (event->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        // A new query takes over just the page and the group, major and room filters; other
        // filters in q have no effect on the cards.
        dto::QueryPeserta pq;
        pq.page = q.page;
        pq.GroupId = q.GroupId;
        pq.JurusanId = q.JurusanId;
        pq.RoomId = q.RoomId;
        pq.Status = -1;
        auto page = r_->PesertaRepository->Paginate(ctx, pq);
        if (!page) {
            return hai::LogFail(ctx, "[ID:201122-1-170123", page);
        }
        auto jadwals = r_->EventRepository->FindJadwals(ctx, {event->Id});
        if (!jadwals) {
            return hai::LogFail(ctx, "[ID:201122-1-200123", jadwals);
        }
        // The ids of this page's participants alone, which keeps the roster and placement queries
        // as small as the page.
        std::vector<std::string> student_ids;
        student_ids.reserve(page->data.size());
        for (const auto& p : page->data) {
            student_ids.push_back(p.Id);
        }
        // sesi by participant id and schedule id; a later row replaces an
        // earlier one.
        std::unordered_map<std::string, std::unordered_map<std::string, int>> sesi_of;
        // With no participants or no schedules there can be no roster rows, and the query is not
        // sent with an empty list.
        if (!student_ids.empty() && !jadwals->empty()) {
            std::vector<std::string> jadwal_ids;
            for (const auto& j : *jadwals) {
                jadwal_ids.push_back(j.Id);
            }
            auto roster =
                r_->SesiScheduleRepository->FindByStudentsAndJadwals(ctx, student_ids, jadwal_ids);
            if (!roster) {
                return hai::LogFail(ctx, "[ID:201122-1-260123", roster);
            }
            for (const auto& row : *roster) {
                sesi_of[row.StudentId][row.JadwalId] = row.Sesi;
            }
        }
        // Room label by participant id; a participant without a placement has no entry.
        std::unordered_map<std::string, std::string> ruang_of;
        if (!student_ids.empty()) {
            auto placements =
                r_->RoomMemberRepository->FindByEventAndStudentIds(ctx, event->Id, student_ids);
            if (!placements) {
                return hai::LogFail(ctx, "[ID:80G8M1YXFU", placements);
            }
            if (!placements->empty()) {
                std::vector<std::string> room_ids;
                for (const auto& m : *placements) {
                    // Students who share a room add its id more than once; the labels below are
                    // keyed by room, so repeats do no harm.
                    room_ids.push_back(m.RoomId);
                }
                auto rooms = r_->RoomRepository->FindByIds(ctx, room_ids);
                if (!rooms) {
                    return hai::LogFail(ctx, "[ID:K15U0AFS0W", rooms);
                }
                std::unordered_map<std::string, std::string> label;
                for (const auto& room : *rooms) {
                    // For example, code "R1" and name "Lab" give "(R1)Lab".
                    label[room.Id] = "(" + room.Code + ")" + room.Name;
                }
                for (const auto& m : *placements) {
                    auto it = label.find(m.RoomId);
                    // A placement whose room was not found gives an empty label. If a student has
                    // several placements, the last one read stays.
                    ruang_of[m.StudentId] = it == label.end() ? "" : it->second;
                }
            }
        }

        // j points into *jadwals, which must not change while this list is used. The key and the
        // parsed start times are kept so that they are worked out once per schedule, not once per
        // student.
        struct Ordered {
            const EventJadwal* j;
            long long key;
            std::vector<std::string> starts;
        };
        std::vector<Ordered> order;
        order.reserve(jadwals->size());
        for (const auto& j : *jadwals) {
            // Start times as a JSON array, one per session. An unreadable one becomes an empty
            // list, for which SessionStart returns "".
            auto starts = util::json::FromJson<std::vector<std::string>>(j.MulaiSesi);
            order.push_back(
                {&j, StartKey(j), starts ? std::move(*starts) : std::vector<std::string>{}});
        }
        // Stable, so schedules with the same start, or with none that reads, keep the order the
        // repository gave them.
        std::stable_sort(order.begin(), order.end(),
                         [](const Ordered& a, const Ordered& b) { return a.key < b.key; });

        auto out = dto::SamePage<dto::StudentCard>(*page);
        for (const auto& p : page->data) {
            dto::StudentCard card;
            card.student.id = p.Id;
            card.student.no_ujian = p.NoUjian;
            if (auto it = ruang_of.find(p.Id); it != ruang_of.end()) {
                card.student.ruang = it->second;
            }
            card.student.password = p.Password;
            card.student.name = p.Nama;
            // A participant without a picture keeps the default value, and no URL is built from an
            // empty path.
            if (p.Ava && !p.Ava->empty()) {
                card.student.ava = h_->StorageHelper->GetAssetURL(*p.Ava);
            }
            // A participant on no roster still gets a card, with an empty schedule list.
            if (auto rows = sesi_of.find(p.Id); rows != sesi_of.end()) {
                // Walks the sorted schedules, not the student's own map, because an unordered_map
                // has no order to rely on.
                for (const auto& o : order) {
                    auto it = rows->second.find(o.j->Id);
                    // The student is not on this schedule's roster, so it is left off the card.
                    if (it == rows->second.end()) {
                        continue;
                    }
                    // The roster's session number picks the start time: session 2 of "07:30" and
                    // "10:00" gives "10:00", and a number beyond the list gives "".
                    card.schedules.push_back({o.j->Id, it->second, o.j->Alias,
                                              SessionStart(o.starts, it->second), o.j->Tanggal});
                }
            }
            out.data.push_back(std::move(card));
        }
        return out;
    }

private:
    container::Repository* r_;
    container::Helper* h_;
};

}  // namespace

// The caller owns the returned service but keeps ownership of both containers.
std::unique_ptr<domain::EventService> NewEventUjian(container::Repository* r,
                                                    container::Helper* h) {
    return std::make_unique<eventUjianService>(r, h);
}

}  // namespace service
