/*
 * Lists rooms and their members, changes room codes and names, removes placements, and imports
 * rooms with placements from a workbook. StoreFromExcel confirms the event and opens the workbook,
 * then passes both to Import, which parses the sheet and looks up the participants before it opens
 * a transaction. Update and Import write through a TxScope, so their changes last only when the
 * closing Commit is reached. The service keeps no data between calls; the repositories behind r_
 * hold it.
 */
#include "internal/service/room_service.hpp"

#include <chrono>
#include <map>
#include <set>
#include <unordered_map>

#include "container/container.hpp"
#include "domain/event.hpp"
#include "domain/peserta.hpp"
#include "domain/room.hpp"
#include "internal/helper/import_templates.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/strings.hpp"
#include "internal/util/xlsx_reader.hpp"

namespace service {

namespace {
using domain::Result;
using domain::Room;
using domain::RoomMember;
using domain::Status;

class roomService final : public domain::RoomService {
public:
    explicit roomService(container::Repository* r) : r_(r) {}

    // The rooms come back in the order the repository gave them.
    Result<std::vector<dto::RoomData>> Index(const base::Ctx& ctx) override {
        auto rooms = r_->RoomRepository->Find(ctx);
        if (!rooms) {
            return hai::LogFail(ctx, "[ID:201111-1-373123]", rooms);
        }
        std::vector<dto::RoomData> out;
        out.reserve(rooms->size());
        for (const auto& r : *rooms) {
            out.push_back({r.Id, r.Code, r.Name});
        }
        return out;
    }

    // Joins in memory: the placements are read first, their student ids go into one participant
    // query, and by_id links the two results. The output follows the order of the placements.
    Result<std::vector<dto::RoomMemberData>> Members(const base::Ctx& ctx,
                                                     const dto::QueryRoomMember& q) override {
        auto placements = r_->RoomMemberRepository->Find(ctx, q);
        if (!placements) {
            return hai::LogFail(ctx, "[ID:201111-1-423123]", placements);
        }
        std::vector<std::string> ids;
        for (const auto& m : *placements) {
            ids.push_back(m.StudentId);
        }
        std::unordered_map<std::string, domain::Peserta> by_id;
        // Placements are still listed, without participants, when these
        // cannot be read.
        if (auto pesertas = r_->PesertaRepository->FindByIds(ctx, ids); pesertas) {
            for (auto& p : *pesertas) {
                // The key is a separate copy, so it does not depend on p, which is moved into the
                // map in the same call.
                std::string id = p.Id;
                by_id.emplace(std::move(id), std::move(p));
            }
        } else {
            hai::Error(ctx, "[ID:201111-1-453123]", pesertas.error().What());
        }
        std::vector<dto::RoomMemberData> out;
        for (const auto& m : *placements) {
            auto it = by_id.find(m.StudentId);
            if (it == by_id.end()) {
                continue;
            }
            out.push_back({m.Id,
                           m.RoomId,
                           m.EventId,
                           {it->second.Id, it->second.Nama, it->second.NoUjian, "", 0}});
        }
        return out;
    }

    Status StoreFromExcel(const base::Ctx& ctx,
                          const std::string& event_id,
                          const std::string& path) override {
        auto event = r_->EventRepository->FindById(ctx, event_id);
        if (!event) {
            return hai::LogFail(ctx, "[ID:201112-1-143123]", event);
        }
        // A missing event arrives as a record with an empty Id, not as an error, so both checks
        // are needed.
        if (event->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        auto wb = util::xlsx::Workbook::Open(path);
        if (!wb) {
            return hai::LogFail(ctx, "[ID:201112-2-143123]", wb);
        }
        // The read-only archive is released with wb on every way out.
        return Import(ctx, *wb, event->Id);
    }

    Status Delete(const base::Ctx& ctx, const std::vector<std::string>& ids) override {
        if (auto st = r_->RoomMemberRepository->DeleteByIds(ctx, ids); !st) {
            return hai::LogFail(ctx, "[ID:201113-1-383123]", st);
        }
        return domain::Ok();
    }

    // All rows or none: a failed row answers its error and the others are
    // rolled back.
    Status Update(const base::Ctx& ctx, const std::vector<dto::RoomData>& rooms) override {
        // Keyed by id, so an id sent twice keeps its last entry. The pointers refer to the
        // caller's vector and hold for the length of this call.
        std::map<std::string, const dto::RoomData*> by_id;
        for (const auto& r : rooms) {
            by_id[r.id] = &r;
        }
        std::vector<std::string> ids;
        for (const auto& [id, r] : by_id) {
            ids.push_back(id);
        }
        auto stored = r_->RoomRepository->FindByIds(ctx, ids);
        if (!stored) {
            return hai::LogFail(ctx, "[ID:1711139548]", stored);
        }
        // None of the ids is stored, so there is nothing to write and no transaction is opened.
        // Ids without a stored room are passed over rather than inserted.
        if (stored->empty()) {
            return domain::Ok();
        }
        auto opened = r_->DbRepository->Begin(ctx);
        if (!opened) {
            return opened.error();
        }
        repository::TxScope tx(ctx, std::move(*opened));
        for (auto& room : *stored) {
            // The lookup asked for the keys of by_id, so a stored room finds its request here;
            // at() would throw for an id outside that set.
            const dto::RoomData& e = *by_id.at(room.Id);
            room.Code = e.code;
            room.Name = e.name;
            if (auto st = r_->RoomRepository->Update(*tx, room); !st) {
                return hai::LogFail(ctx, "[ID:1711139730]", st);
            }
        }
        return tx.Commit();
    }

private:
    struct Placement {
        std::string code, no_ujian;
    };

    // Rooms and placements are written together in one transaction, so a
    // failing step leaves neither behind.
    Status Import(const base::Ctx& ctx, util::xlsx::Workbook& wb, const std::string& event_id) {
        auto rows = wb.SheetRows(helper::kImportSheet);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201112-3-143123]", rows);
        }
        std::vector<std::string> codes;  // in the order first met
        std::map<std::string, std::string> names;
        std::vector<std::string> nos;
        std::set<std::string> seen_nos;
        std::vector<Placement> placements;
        // Row 0 is the heading, so the data starts at row 1.
        for (std::size_t i = 1; i < rows->size(); ++i) {
            const auto& cells = (*rows)[i];
            // The width is checked first because cells[1] and cells[2] are read next. Nothing has
            // been written yet, so a bad row refuses the sheet as a whole.
            if (cells.size() < 3) {
                return domain::ErrInvalidTemplate();
            }
            // The first row blank in both columns ends the data; rows below it are not read.
            if (util::CheckAllEmpty(cells[1], cells[2])) {
                break;
            }
            const std::string& b = cells[1];
            // The cell holds code and name parted by a colon, and a second colon ends the name:
            // "R1:Lab A:x" gives code "R1" and name "Lab A". Without a second colon, find returns
            // npos and substr takes the whole rest.
            auto colon = b.find(':');
            if (colon == std::string::npos) {
                return domain::ErrInvalidTemplate();
            }
            std::string code = b.substr(0, colon);
            auto rest = b.substr(colon + 1);
            std::string name = rest.substr(0, rest.find(':'));
            // The first name met for a code wins: "R1:Lab A" followed by "R1:Lab B" leaves "Lab
            // A". codes gets each code once, so the loop below handles a room once.
            if (names.emplace(code, name).second) {
                codes.push_back(code);
            }
            // Each exam number is asked for once, though placements keeps a line for every row of
            // the sheet.
            if (seen_nos.insert(cells[2]).second) {
                nos.push_back(cells[2]);
            }
            placements.push_back({code, cells[2]});
        }
        auto pesertas = r_->PesertaRepository->FindByNoUjians(ctx, nos);
        if (!pesertas) {
            return hai::LogFail(ctx, "[ID:201112-1-213123]", pesertas);
        }
        std::unordered_map<std::string, std::string> student_of;
        for (const auto& p : *pesertas) {
            student_of[p.NoUjian] = p.Id;
        }
        // The transaction opens after the parsing and the participant lookup, so a failure in
        // either returns before there is anything to roll back.
        auto opened = r_->DbRepository->Begin(ctx);
        if (!opened) {
            return opened.error();
        }
        repository::TxScope tx(ctx, std::move(*opened));
        std::map<std::string, std::string> room_of;
        for (const auto& code : codes) {
            auto room = r_->RoomRepository->FindByCode(*tx, code);
            if (!room) {
                return hai::LogFail(ctx, "[ID:201112-1-233123]", room);
            }
            // An unknown code gets a new room with the name from the sheet. A known one is reused
            // as it is stored, and the sheet's name for it is ignored.
            if (room->Id.empty()) {
                Room fresh{util::NewUUID(), code, names[code]};
                if (auto st = r_->RoomRepository->Save(*tx, {fresh}); !st) {
                    return hai::LogFail(ctx, "[ID:201112-1-243123]", st);
                }
                room_of[code] = fresh.Id;
            } else {
                room_of[code] = room->Id;
            }
        }
        std::vector<RoomMember> add;
        // Taken once, so the placements of one import share the same time.
        auto now = std::chrono::system_clock::now();
        for (const auto& pl : placements) {
            auto it = student_of.find(pl.no_ujian);
            // An exam number without a participant is skipped and does not fail the import; its
            // room has still been found or created above.
            if (it == student_of.end()) {
                continue;
            }
            // room_of has an entry for every placement, since the loop over codes either filled it
            // or returned.
            add.push_back({util::NewUUID(), event_id, room_of[pl.code], it->second, now});
        }
        if (auto st = r_->RoomMemberRepository->Save(*tx, add); !st) {
            return hai::LogFail(ctx, "[ID:201112-1-273123]", st);
        }
        return tx.Commit();
    }

    // Not owned; the container has to outlive the service.
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::RoomService> NewRoom(container::Repository* r) {
    return std::make_unique<roomService>(r);
}

}  // namespace service
