/*
 * Manages subjects: listing, creating, changing, deleting and importing them from a workbook. A
 * subject stores its majors and correctors as JSON id lists in text fields, so IdListJson and
 * StoredIds translate on the way in and out, and Fill applies a request for both Store and Update.
 * Index resolves the stored ids to details with bulk lookups joined in memory. StoreFromExcel
 * opens the file and lets Import read all rows, resolve their codes to ids and save everything in
 * one call, so a bad row or failed lookup stops the import before anything is stored.
 */
#include "internal/service/matpel_service.hpp"

#include <chrono>
#include <set>
#include <unordered_map>

#include "container/container.hpp"
#include "domain/agama.hpp"
#include "domain/jurusan.hpp"
#include "domain/matpel.hpp"
#include "domain/user.hpp"
#include "internal/helper/import_templates.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/record.hpp"
#include "internal/util/strings.hpp"
#include "internal/util/xlsx_reader.hpp"

namespace service {

namespace {
using domain::Matpel;
using domain::Result;
using domain::Status;

// A compact JSON list, or NULL for no members.
std::optional<std::string> IdListJson(const std::optional<std::vector<std::string>>& ids) {
    // A missing list and an empty one are stored alike, as NULL, so the difference between them is
    // lost on reading back.
    if (!ids || ids->empty()) {
        return std::nullopt;
    }
    std::string out;
    util::json::WriteValue(out, *ids);
    return out;
}

// A stored list that does not decode counts as empty.
std::vector<std::string> StoredIds(const std::optional<std::string>& text) {
    std::vector<std::string> ids;
    if (text && !util::json::Read(*text, ids)) {
        // Drops whatever a failed read may have left behind, so callers get the whole list or none
        // of it.
        ids.clear();
    }
    return ids;
}

// Overwrites every field that a request can set and leaves Id and CreatedAt alone: Store sets
// those two itself, and Update keeps the loaded values.
void Fill(Matpel& m, const dto::MatpelReq& req) {
    m.KodeMapel = req.kode;
    m.Nama = req.name;
    m.JurusanId = IdListJson(req.jurusans);
    // An empty agama_id becomes NULL rather than an empty string, so the has-value test in Index
    // means that an id is really set.
    m.AgamaId = req.agama_id.empty() ? std::nullopt : std::optional<std::string>(req.agama_id);
    m.Correctors = IdListJson(req.correctors);
}

// Indexes rows by Id. A failed result gives an empty map, so the caller cannot tell it from a
// lookup without matches; if an Id occurs twice, the first row wins.
template <typename T>
std::unordered_map<std::string, T> ById(Result<std::vector<T>> rows) {
    std::unordered_map<std::string, T> out;
    if (rows) {
        for (auto& row : *rows) {
            // The id is copied out first because the row it belongs to is moved from in the next
            // statement.
            std::string id = row.Id;
            out.emplace(std::move(id), std::move(row));
        }
    }
    return out;
}

class matpelService final : public domain::MatpelService {
public:
    explicit matpelService(container::Repository* r) : r_(r) {}

    Result<std::vector<dto::MatpelData>> Index(const base::Ctx& ctx) override {
        auto rows = r_->MatpelRepository->Find(ctx);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201222-3-047023]", rows);
        }
        // majors[i] and correctors[i] belong to (*rows)[i]; the loop below must push to both for
        // each subject, or the later indexing would pair subjects with the wrong lists. The all_
        // lists gather ids across subjects for one lookup per kind and may hold repeats.
        std::vector<std::vector<std::string>> majors, correctors;
        std::vector<std::string> all_majors, all_agamas, all_correctors;
        for (const auto& m : *rows) {
            majors.push_back(StoredIds(m.JurusanId));
            correctors.push_back(StoredIds(m.Correctors));
            all_majors.insert(all_majors.end(), majors.back().begin(), majors.back().end());
            all_correctors.insert(all_correctors.end(), correctors.back().begin(),
                                  correctors.back().end());
            if (m.AgamaId) {
                all_agamas.push_back(*m.AgamaId);
            }
        }
        // Failed lookups only leave the details out.
        auto jurusans = ById(r_->JurusanRepository->FindByIds(ctx, all_majors));
        auto agamas = ById(r_->AgamaRepository->FindByIds(ctx, all_agamas));
        auto users = ById(r_->UserRepository->FindByIds(ctx, all_correctors));

        std::vector<dto::MatpelData> out;
        out.reserve(rows->size());
        for (std::size_t i = 0; i < rows->size(); ++i) {
            const auto& m = (*rows)[i];
            dto::MatpelData d;
            d.id = m.Id;
            d.kode = m.KodeMapel;
            d.nama = m.Nama.value_or("");
            if (m.AgamaId) {
                // An id without a match leaves d.agama at its default, and in the two loops below
                // such an id is left out of the list. If a subject stores majors A, B and C and B
                // no longer exists, A and C are returned in that order.
                if (auto a = agamas.find(*m.AgamaId); a != agamas.end()) {
                    d.agama = {a->second.Id, a->second.Kode, a->second.Nama};
                }
            }
            for (const auto& id : majors[i]) {
                if (auto j = jurusans.find(id); j != jurusans.end()) {
                    d.jurusans.push_back({j->second.Id, j->second.Kode, j->second.Nama});
                }
            }
            for (const auto& id : correctors[i]) {
                if (auto u = users.find(id); u != users.end()) {
                    d.correctors.push_back({u->second.Id, u->second.Name, u->second.Email});
                }
            }
            out.push_back(std::move(d));
        }
        return out;
    }

    Result<std::vector<dto::MatpelShort>> Select(const base::Ctx& ctx) override {
        auto rows = r_->MatpelRepository->Find(ctx);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201222-4-047023]", rows);
        }
        std::vector<dto::MatpelShort> out;
        out.reserve(rows->size());
        for (const auto& m : *rows) {
            out.push_back({m.Id, m.KodeMapel, m.Nama.value_or("")});
        }
        return out;
    }

    Status Store(const base::Ctx& ctx, const dto::MatpelReq& req) override {
        Matpel m;
        // Id and CreatedAt are set here because Fill does not touch them.
        m.Id = util::NewUUID();
        Fill(m, req);
        m.CreatedAt = std::chrono::system_clock::now();
        if (auto st = r_->MatpelRepository->Save(ctx, {m}); !st) {
            return hai::LogFail(ctx, "[ID:201222-5-047023]", st);
        }
        return domain::Ok();
    }

    Status Update(const base::Ctx& ctx, const dto::MatpelReq& req) override {
        auto found = r_->MatpelRepository->FindById(ctx, req.id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201015-1-245123]", found);
        }
        // An empty Id in a successful result means that no subject was found.
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        // Fields left out of the body are cleared, as on create.
        Fill(*found, req);
        if (auto st = r_->MatpelRepository->Update(ctx, *found); !st) {
            return hai::LogFail(ctx, "[ID:201222-5-047023]", st);
        }
        return domain::Ok();
    }

    Status Delete(const base::Ctx& ctx, const std::string& ids) override {
        // The ids are handled one by one in the order given. With "a,b,c" and b unknown, a is
        // already deleted, the call returns ErrDataNotFound and c is not looked at.
        auto list = util::SplitComma(ids);
        // No transaction: subjects deleted before a failure stay deleted.
        for (const auto& id : list) {
            auto found = r_->MatpelRepository->FindById(ctx, id);
            if (!found) {
                return hai::LogFail(ctx, "[ID:201014-1-475123]", found);
            }
            if (found->Id.empty()) {
                return domain::ErrDataNotFound();
            }
            // A subject that is still stored must not read as deleted.
            if (auto st = r_->MatpelRepository->DeleteById(ctx, found->Id); !st) {
                return hai::LogFail(ctx, "[ID:201014-1-495123]", st);
            }
        }
        return domain::Ok();
    }

    Status StoreFromExcel(const base::Ctx& ctx, const std::string& path) override {
        auto wb = util::xlsx::Workbook::Open(path);
        if (!wb) {
            return hai::LogFail(ctx, "[ID:201015-1-535123]", wb);
        }
        // The read-only archive is released with wb on every way out.
        return Import(ctx, *wb);
    }

private:
    // One sheet row between reading and saving: the codes wait here until the lookups after the
    // loop can turn them into ids.
    struct Row {
        Matpel m;
        std::string agama;                // "" for none
        std::vector<std::string> majors;  // codes as typed
    };

    Status Import(const base::Ctx& ctx, util::xlsx::Workbook& wb) {
        auto rows = wb.SheetRows(helper::kImportSheet);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201015-2-535123]", rows);
        }
        std::vector<Row> read;
        std::vector<std::string> agama_codes, major_codes;
        std::set<std::string> seen_agama, seen_major;
        // Taken once, so all subjects of one import carry the same CreatedAt.
        auto now = std::chrono::system_clock::now();
        // Starts at 1 because row 0 is the heading of the sheet.
        for (std::size_t i = 1; i < rows->size(); ++i) {
            const auto& row = (*rows)[i];
            if (row.size() < 2) {
                return domain::ErrFormatTemplate();
            }
            if (util::CheckAllEmpty(row[0], row[1], row[2], row[3])) {
                // Ends the reading, not just this row: with rows 1 and 2 filled, row 3 blank and
                // row 4 filled, only rows 1 and 2 are imported.
                break;
            }
            Row r;
            r.m.Id = util::NewUUID();
            r.m.KodeMapel = row[0];
            r.m.Nama = row[1];
            r.m.CreatedAt = now;
            // Both an empty cell and a "0" count as no agama; r.agama then stays empty.
            if (!row[2].empty() && row[2] != "0") {
                r.agama = row[2];
                if (seen_agama.insert(r.agama).second) {
                    agama_codes.push_back(r.agama);
                }
            }
            if (!row[3].empty()) {
                // The set removes repeats only from the lookup list; the row keeps its codes as
                // typed. "A,B,A" adds A and B to major_codes but leaves A, B, A in r.majors. The
                // code must be copied into major_codes before it is moved into the row.
                for (auto& code : util::SplitComma(row[3])) {
                    if (seen_major.insert(code).second) {
                        major_codes.push_back(code);
                    }
                    r.majors.push_back(std::move(code));
                }
            }
            read.push_back(std::move(r));
        }
        std::unordered_map<std::string, std::string> agama_ids, major_ids;
        // One lookup per kind for the whole sheet, skipped when no row named a code.
        if (!agama_codes.empty()) {
            auto found = r_->AgamaRepository->FindByCodes(ctx, agama_codes);
            if (!found) {
                return hai::LogFail(ctx, "[ID:201016-1-035123]", found);
            }
            for (const auto& a : *found) {
                agama_ids.emplace(a.Kode, a.Id);
            }
        }
        if (!major_codes.empty()) {
            auto found = r_->JurusanRepository->FindByCodes(ctx, major_codes);
            if (!found) {
                return hai::LogFail(ctx, "[ID:201016-2-035123]", found);
            }
            for (const auto& j : *found) {
                major_ids.emplace(j.Kode, j.Id);
            }
        }
        std::vector<Matpel> list;
        list.reserve(read.size());
        for (auto& r : read) {
            std::vector<std::string> ids;
            for (const auto& code : r.majors) {
                // A code without a match is dropped and does not fail the import. If none of a
                // row's codes match, ids stays empty and IdListJson stores NULL.
                if (auto it = major_ids.find(code); it != major_ids.end()) {
                    ids.push_back(it->second);
                }
            }
            r.m.JurusanId = IdListJson(ids);
            // An unknown agama code likewise leaves AgamaId unset, and the subject is still
            // imported.
            if (auto it = agama_ids.find(r.agama); !r.agama.empty() && it != agama_ids.end()) {
                r.m.AgamaId = it->second;
            }
            list.push_back(std::move(r.m));
        }
        // The only write of the import, reached after all rows were read and both lookups
        // succeeded.
        if (auto st = r_->MatpelRepository->Save(ctx, list); !st) {
            return hai::LogFail(ctx, "[ID:201016-1-115123]", st);
        }
        return domain::Ok();
    }

    // Borrowed, not owned: the container must outlive the service.
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::MatpelService> NewMatpel(container::Repository* r) {
    return std::make_unique<matpelService>(r);
}

}  // namespace service
