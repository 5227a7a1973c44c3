/*
 * Manages competences and the items under them, including import of both from a workbook. Two
 * services share one repository: competenceService handles the competences, competenceItemService
 * the single items. Changes to existing records load the record first and compare the competence's
 * CreatedBy with the caller; a missing record and someone else's get the same not found answer.
 * Items carry no owner of their own, so their rights come from the competence they point to. An
 * item's Index sets its place in the list, and import, Store and SwitchIndex each assign it
 * differently.
 */
#include "internal/service/competence_service.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <string_view>
#include <unordered_map>

#include "container/container.hpp"
#include "domain/competence.hpp"
#include "domain/role.hpp"
#include "dto/auth.hpp"
#include "dto/tipe_soal.hpp"
#include "internal/base/fiber.hpp"
#include "internal/helper/import_templates.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/xlsx_reader.hpp"

namespace service {

namespace {

using domain::Competence;
using domain::CompetenceItem;
using domain::Result;
using domain::Status;

// Counted from 1 as in the sheet, so loops over the 0-based rows start at kFirstItemRow - 1, which
// is 7.
constexpr std::size_t kFirstItemRow = 8;  // rows 1 to 7 are the heading block
// Import reads cells 0 to 7 of an item row, so a new column means raising this along with the
// reads.
constexpr std::size_t kItemCells = 8;

// Only "EVIL" sees every competence; everyone else sees their own.
domain::QueryCompetence Scope(const base::Ctx& ctx) {
    if (ctx.Role() == domain::kRoleEvil) {
        return {};
    }
    return {ctx.UserId()};
}

// A whole decimal number, or nothing.
std::optional<int> CellNumber(std::string_view text) {
    // from_chars takes no leading blanks and no plus sign, and it stops at the first character
    // that does not fit. The end check then rejects partly read text: "12" gives 12 and "-3" gives
    // -3, while "12.0", " 12" and "" give nothing. A number too large for int sets ec and gives
    // nothing as well.
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return n;
}

// For counts that must be positive: "3" stays 3, while "", "abc", "0" and "-2" all become 1.
int AtLeastOne(std::string_view text) {
    int n = CellNumber(text).value_or(0);
    return n < 1 ? 1 : n;
}

// Returns a view into s without copying, so the text behind s must outlive the result. Blank input
// gives an empty view.
std::string_view TrimmedCode(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    auto b = s.find_first_not_of(kSpace);
    if (b == std::string_view::npos) {
        return {};
    }
    // For " AB " the first kept position is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
    return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// The question type of a workbook code, read trimmed; 0 for none.
int TypeOfCode(std::string_view code) { return dto::TipeSoalOfCode(TrimmedCode(code)); }

// Filled by position, so the order has to match the DTO's fields. A missing description becomes an
// empty string.
dto::CompetenceItemData ItemData(const CompetenceItem& i) {
    return {
        i.Id,           i.Code,     i.Point,     i.WrongPoint, i.Name, i.Description.value_or(""),
        i.CompetenceId, i.TipeSoal, i.TotalSoal, i.Part,       i.Index};
}

// Listing follows Scope, but Update and Delete look only at the creator, so the "EVIL" role sees
// competences here that it cannot change.
class competenceService final : public domain::CompetenceService {
public:
    explicit competenceService(container::Repository* r) : r_(r) {}

    // The short form for pickers: total_part is always 0 and the item list is unset, whatever is
    // stored. Index gives the full form.
    Result<std::vector<dto::CompetenceData>> Select(const base::Ctx& ctx) override {
        auto rows = r_->CompetenceRepository->Find(ctx, Scope(ctx));
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201221-1-547023]", rows);
        }
        std::vector<dto::CompetenceData> out;
        out.reserve(rows->size());
        for (const auto& c : *rows) {
            out.push_back({c.Id, c.Code, c.Name, 0, std::nullopt});
        }
        return out;
    }

    // Loads the items of all visible competences in one read and groups them in memory, instead of
    // one query per competence.
    Result<std::vector<dto::CompetenceData>> Index(const base::Ctx& ctx) override {
        auto rows = r_->CompetenceRepository->Find(ctx, Scope(ctx));
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201221-2-547023]", rows);
        }
        std::vector<std::string> ids;
        ids.reserve(rows->size());
        for (const auto& c : *rows) {
            ids.push_back(c.Id);
        }
        auto items = r_->CompetenceRepository->FindItemByCompetence(ctx, ids);
        if (!items) {
            return hai::LogFail(ctx, "[ID:201221-3-547023]", items);
        }
        // Sorting before grouping leaves every group in Index order, since push_back keeps the
        // sequence. Items with equal Index stay as the repository returned them.
        std::stable_sort(items->begin(), items->end(),
                         [](const auto& a, const auto& b) { return a.Index < b.Index; });
        std::unordered_map<std::string, std::vector<dto::CompetenceItemData>> grouped;
        for (const auto& i : *items) {
            grouped[i.CompetenceId].push_back(ItemData(i));
        }
        std::vector<dto::CompetenceData> out;
        out.reserve(rows->size());
        for (const auto& c : *rows) {
            // operator[] creates an empty list for a competence without items, so item is set but
            // empty there. The list is moved out, which relies on each competence appearing once
            // in rows.
            auto& list = grouped[c.Id];
            out.push_back({c.Id, c.Code, c.Name, c.TotalPart, std::move(list)});
        }
        return out;
    }

    // Items come in repository order, and total_part, part and index are sent as 0, so a caller
    // that needs the real values has to use Index.
    Result<dto::CompetenceData> Show(const base::Ctx& ctx, const std::string& id) override {
        auto found = r_->CompetenceRepository->FindById(ctx, id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201221-5-547023]", found);
        }
        auto items = r_->CompetenceRepository->FindItemByCompetence(ctx, {id});
        if (!items) {
            return hai::LogFail(ctx, "[ID:201221-6-547023]", items);
        }
        dto::CompetenceData out{found->Id, found->Code, found->Name, 0,
                                std::vector<dto::CompetenceItemData>{}};
        for (const auto& i : *items) {
            auto d = ItemData(i);
            d.part = 0;
            d.index = 0;
            out.item->push_back(std::move(d));
        }
        return out;
    }

    Status Store(const base::Ctx& ctx, const dto::CompetenceReq& req) override {
        auto now = std::chrono::system_clock::now();
        // The creator is taken from the context and not from the request; this value later decides
        // who may update or delete the competence. Both timestamps are the same instant.
        Competence c{util::NewUUID(), req.code, req.name, req.total_part, ctx.UserId(), now, now};
        if (auto st = r_->CompetenceRepository->Save(ctx, {c}); !st) {
            return hai::LogFail(ctx, "[ID:201221-4-547023]", st);
        }
        return domain::Ok();
    }

    Status Update(const base::Ctx& ctx, const dto::CompetenceReq& req) override {
        auto found = r_->CompetenceRepository->FindById(ctx, req.id);
        if (!found) {
            return found.error();
        }
        // A record with an empty Id is how the repository says that nothing was found.
        if (found->Id.empty() || found->CreatedBy != ctx.UserId()) {
            return domain::ErrDataNotFound();
        }
        // Only these fields come from the request; Id, CreatedBy and CreatedAt are written back as
        // loaded, so an update cannot hand a competence to another user.
        found->Code = req.code;
        found->Name = req.name;
        found->TotalPart = req.total_part;
        found->UpdatedAt = std::chrono::system_clock::now();
        if (auto st = r_->CompetenceRepository->Update(ctx, *found); !st) {
            return hai::LogFail(ctx, "[ID:1714053568]", st);
        }
        return domain::Ok();
    }

    Status Delete(const base::Ctx& ctx, const std::string& id) override {
        auto found = r_->CompetenceRepository->FindById(ctx, id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201000-1-438123]", found);
        }
        // The creator rule of Update holds for delete too.
        if (found->Id.empty() || found->CreatedBy != ctx.UserId()) {
            return domain::ErrDataNotFound();
        }
        if (auto st = r_->CompetenceRepository->DeleteById(ctx, found->Id); !st) {
            return hai::LogFail(ctx, "[ID:201000-1-448123]", st);
        }
        return domain::Ok();
    }

    Status StoreFromExcel(const base::Ctx& ctx, const std::string& path) override {
        auto wb = util::xlsx::Workbook::Open(path);
        if (!wb) {
            return hai::LogFail(ctx, "[ID:201120-1-492123]", wb);
        }
        // The read-only archive is released with wb on every way out.
        return Import(ctx, *wb);
    }

private:
    // Turns one sheet into a competence and its items. Parsing comes first and the transaction
    // opens afterwards, so it is not held open while rows are converted.
    Status Import(const base::Ctx& ctx, util::xlsx::Workbook& wb) {
        auto rows = wb.SheetRows(helper::kImportSheet);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201120-2-492123]", rows);
        }
        // Row and column count from 0 here: cell(2, 1) is column B of sheet row 3. A sheet that
        // ends before the wanted row gives an empty string.
        auto cell = [&](std::size_t row, std::size_t col) -> std::string {
            return row < rows->size() ? (*rows)[row][col] : std::string();
        };
        auto now = std::chrono::system_clock::now();
        Competence c;
        c.Id = util::NewUUID();
        // Column B of rows 3, 4 and 5 holds the number of parts, the code and the name. An
        // unreadable part count falls back to 1 and does not reject the file.
        c.TotalPart = AtLeastOne(cell(2, 1));
        c.Code = cell(3, 1);
        c.Name = cell(4, 1);
        c.CreatedBy = ctx.UserId();
        c.CreatedAt = now;

        std::vector<CompetenceItem> items;
        // A sheet of thousands of items takes milliseconds to turn into rows:
        // from a fiber that runs on the worker pool.
        base::Blocking([&] {
            for (std::size_t i = kFirstItemRow - 1; i < rows->size(); ++i) {
                const auto& row = (*rows)[i];
                // Rows with fewer than eight cells are passed over without an error, which also
                // protects the fixed cell reads below.
                if (row.size() < kItemCells) {
                    continue;
                }
                CompetenceItem it;
                it.Id = util::NewUUID();
                it.CompetenceId = c.Id;
                it.Code = row[0];
                // An unknown type code gives 0 and the item is still imported; unreadable numbers
                // in the count and point columns become 0 in the same way.
                it.TipeSoal = TypeOfCode(row[1]);
                it.TotalSoal = CellNumber(row[2]).value_or(0);
                it.Point = CellNumber(row[3]).value_or(0);
                it.Name = row[4];
                it.Description = row[5];
                it.Part = AtLeastOne(row[6]);
                it.WrongPoint = CellNumber(row[7]).value_or(0);
                // Index is the sheet's row number: i = 7 gives 8 for the first item. Skipped rows
                // leave gaps, which do no harm because Index serves for ordering.
                it.Index = static_cast<int>(i + 1);
                it.CreatedAt = now;
                items.push_back(std::move(it));
            }
        });

        auto opened = r_->DbRepository->Begin(ctx);
        if (!opened) {
            return hai::LogFail(ctx, "[ID:201121-0-022123]", opened);
        }
        // Both saves run on *tx, not ctx, to belong to the same transaction. The competence goes
        // first because the items refer to its id, and Commit is reached only when both have
        // succeeded.
        repository::TxScope tx(ctx, std::move(*opened));
        if (auto st = r_->CompetenceRepository->Save(*tx, {c}); !st) {
            return hai::LogFail(ctx, "[ID:201121-1-032123]", st);
        }
        if (auto st = r_->CompetenceRepository->SaveItem(*tx, items); !st) {
            return hai::LogFail(ctx, "[ID:201121-2-032123]", st);
        }
        return tx.Commit();
    }

    container::Repository* r_;
};

// Every method here first proves that the caller created the parent competence, through Owns
// directly or through OwnItem.
class competenceItemService final : public domain::CompetenceItemService {
public:
    explicit competenceItemService(container::Repository* r) : r_(r) {}

    Status Store(const base::Ctx& ctx, const dto::CompetenceItemReq& req) override {
        auto owner = r_->CompetenceRepository->FindById(ctx, req.competence_id);
        if (!owner) {
            return hai::LogFail(ctx, "[ID:B04N]", owner);
        }
        if (!Owns(ctx, *owner)) {
            return domain::ErrDataNotFound();
        }
        // A failed read only starts the list again at 0.
        int index = 0;
        // The new item goes behind the highest Index in use: 8, 9 and 11 give 12, so gaps are not
        // refilled. An empty list starts at 0.
        if (auto items = r_->CompetenceRepository->FindItemByCompetence(ctx, {owner->Id});
            items && !items->empty()) {
            for (const auto& i : *items) {
                index = std::max(index, i.Index + 1);
            }
        }
        auto now = std::chrono::system_clock::now();
        CompetenceItem it;
        it.Id = util::NewUUID();
        it.CompetenceId = owner->Id;
        Fill(it, req);
        it.Index = index;
        it.CreatedAt = now;
        it.UpdatedAt = now;
        if (auto st = r_->CompetenceRepository->SaveItem(ctx, {it}); !st) {
            return hai::LogFail(ctx, "[ID:201221-1-557023]", st);
        }
        return domain::Ok();
    }

    Status Update(const base::Ctx& ctx, const dto::CompetenceItemReq& req) override {
        auto found = OwnItem(ctx, req.id, "[ID:201016-1-468123]");
        if (!found) {
            // OwnItem has already logged a failed read under the tag passed in, so the error goes
            // back without a second log entry.
            return found.error();
        }
        // The item stays in its competence and place.
        Fill(*found, req);
        found->UpdatedAt = std::chrono::system_clock::now();
        if (auto st = r_->CompetenceRepository->UpdateItem(ctx, *found); !st) {
            return hai::LogFail(ctx, "[ID:201016-1-478123]", st);
        }
        return domain::Ok();
    }

    Status Delete(const base::Ctx& ctx, const std::string& id) override {
        auto found = OwnItem(ctx, id, "[ID:201016-1-498123]");
        if (!found) {
            return found.error();
        }
        if (auto st = r_->CompetenceRepository->DeleteItemById(ctx, found->Id); !st) {
            return hai::LogFail(ctx, "[ID:201016-1-528123]", st);
        }
        return domain::Ok();
    }

    // Exchanges the Index of two items and leaves everything else in place. The items may belong
    // to different competences as long as the caller created both.
    Status SwitchIndex(const base::Ctx& ctx,
                       const std::string& src_id,
                       const std::string& dst_id) override {
        auto items = r_->CompetenceRepository->FindItemByIds(ctx, {src_id, dst_id});
        if (!items) {
            return hai::LogFail(ctx, "[ID:1710842365]", items);
        }
        // Both items are needed, so one unknown id makes the whole request not found.
        if (items->size() < 2) {
            return domain::ErrDataNotFound();
        }
        // The repository may return the rows in either order, so they are matched by id.
        CompetenceItem src = (*items)[0].Id == src_id ? (*items)[0] : (*items)[1];
        CompetenceItem dst = (*items)[0].Id == src_id ? (*items)[1] : (*items)[0];
        std::vector<std::string> owners = {src.CompetenceId, dst.CompetenceId};
        auto competences = r_->CompetenceRepository->FindByIds(ctx, owners);
        if (!competences) {
            return hai::LogFail(ctx, "[ID:1710842365]", competences);
        }
        // Each owner id is looked up separately, so it makes no difference whether the two items
        // share one competence record or have two.
        for (const auto& id : owners) {
            auto c = std::find_if(competences->begin(), competences->end(),
                                  [&](const Competence& x) { return x.Id == id; });
            if (c == competences->end() || !Owns(ctx, *c)) {
                return domain::ErrDataNotFound();
            }
        }
        // With 3 for src and 7 for dst, src is saved with 7 and dst with 3.
        std::swap(src.Index, dst.Index);
        if (auto st = r_->CompetenceRepository->UpdateItem(ctx, src); !st) {
            return hai::LogFail(ctx, "[ID:1710842654]", st);
        }
        if (auto st = r_->CompetenceRepository->UpdateItem(ctx, dst); !st) {
            return hai::LogFail(ctx, "[ID:1710842664]", st);
        }
        return domain::Ok();
    }

private:
    // The Id test comes first because a record that was not found has empty fields, and an empty
    // CreatedBy would match an empty user id.
    static bool Owns(const base::Ctx& ctx, const Competence& c) {
        return !c.Id.empty() && c.CreatedBy == ctx.UserId();
    }

    // Copies just the editable fields for both Store and Update. Id, CompetenceId, Index and the
    // timestamps are left to the caller, so a competence_id in an update request has no effect.
    static void Fill(CompetenceItem& it, const dto::CompetenceItemReq& req) {
        it.TipeSoal = req.tipe_soal;
        it.TotalSoal = req.total_soal;
        it.Code = req.code;
        it.Point = req.point;
        it.Part = req.part;
        it.WrongPoint = req.wrong_point;
        it.Name = req.name;
        it.Description = req.description;
    }

    // The item when it exists and its competence is the caller's own.
    Result<CompetenceItem> OwnItem(const base::Ctx& ctx,
                                   const std::string& id,
                                   std::string_view loc) {
        auto found = r_->CompetenceRepository->FindItemById(ctx, id);
        if (!found) {
            // loc is the caller's log tag, so a failed read can be traced to Update or Delete.
            return hai::LogFail(ctx, loc, found);
        }
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        // The item only names its competence, so a second read is needed to learn who created it.
        auto owner = r_->CompetenceRepository->FindById(ctx, found->CompetenceId);
        if (!owner) {
            return hai::LogFail(ctx, loc, owner);
        }
        if (!Owns(ctx, *owner)) {
            return domain::ErrDataNotFound();
        }
        return found;
    }

    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::CompetenceService> NewCompetence(container::Repository* r) {
    return std::make_unique<competenceService>(r);
}

std::unique_ptr<domain::CompetenceItemService> NewCompetenceItem(container::Repository* r) {
    return std::make_unique<competenceItemService>(r);
}

}  // namespace service
