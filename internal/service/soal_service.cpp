/*
 * Manages the questions of a bank and their answer rows. collection::Alpha turns an editor's
 * request into a question plus rows, and collection::AlphaReverse goes the other way. Create and
 * Update work inside one transaction each, and the calls that change data ask MayChangeBank about
 * the stored bank's author before they write. Once an update or delete has gone through, a
 * background task copies the previous version to the trash if participants had answered the
 * question.
 */
#include "internal/service/soal_service.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/competence.hpp"
#include "domain/jawaban_peserta.hpp"
#include "domain/role.hpp"
#include "domain/soal.hpp"
#include "domain/storage.hpp"
#include "domain/trash.hpp"
#include "dto/auth.hpp"
#include "internal/collection/alpha.hpp"
#include "internal/collection/alpha_reverse.hpp"
#include "internal/config/config.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/util/background_tasks.hpp"
#include "internal/util/field_json.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/record.hpp"
#include "internal/util/strings.hpp"
#include "internal/util/timefmt.hpp"

namespace service {

namespace {
using domain::JawabanSoal;
using domain::Result;
using domain::Soal;
using domain::Status;

// The question type whose row text is JSON holding a TipeSoal16Pointer.
constexpr int kPointerType = 16;

// A row given a new id: a pointer row carries its own id in its text, which
// must keep naming the row for the answer to score.
void GiveNewId(JawabanSoal& row, int tipe_soal) {
    // The new id is set first because the pointer below is filled from it.
    row.Id = util::NewUUID();
    if (tipe_soal != kPointerType || !row.TextJawaban) {
        return;
    }
    // A row with id A whose text names A leaves with id B and a text that names B. Text that does
    // not parse is kept as it was.
    auto pointer = util::json::FromJson<dto::TipeSoal16Pointer>(*row.TextJawaban);
    if (pointer) {
        pointer->id = row.Id;
        row.TextJawaban = util::json::ToJson(*pointer);
    }
}

// Null, empty and unparsable text all give an empty map, so one unreadable value does not fail a
// whole listing.
std::map<std::string, std::string> SoalSupports(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return {};
    }
    auto parsed = util::json::FromJson<std::map<std::string, std::string>>(*text);
    return parsed ? std::move(*parsed) : std::map<std::string, std::string>{};
}

// The text goes through the image template replacer with base, and a null text or label goes out
// as an empty string.
dto::JawabanSoalData RowData(const JawabanSoal& j, const std::string& base) {
    return {j.Id, j.SoalId, util::ImageTemplateReplacer(j.TextJawaban.value_or(""), base),
            j.Correct, j.LabelMark.value_or("")};
}

// Copies a competence item into its reply form; a null description becomes an empty string.
dto::CompetenceItemData CompetenceItemOf(const domain::CompetenceItem& c) {
    dto::CompetenceItemData d;
    d.id = c.Id;
    d.code = c.Code;
    d.point = c.Point;
    d.wrong_point = c.WrongPoint;
    d.name = c.Name;
    d.description = c.Description.value_or("");
    d.competence_id = c.CompetenceId;
    d.tipe_soal = c.TipeSoal;
    d.total_soal = c.TotalSoal;
    return d;
}

// Calls may return while trash tasks still use this object. That is why tasks_ is the last member:
// it is destroyed first, while the other members still exist.
class soalService final : public domain::SoalService {
public:
    // The asset URL is copied into base_, so cfg must be valid here but need not outlive the
    // constructor. What r and h point to is used later and must outlive the service.
    soalService(container::Repository* r, container::Helper* h, const config::Config* cfg)
        : r_(r), h_(h), base_(cfg->Server.ServerAssetURL) {}

    // Checks the bank, builds the question and its rows, gives clashing rows new ids, then saves
    // the question before the rows, all through the same transaction. An early return skips
    // Commit, so nothing written up to that point is committed.
    Status Create(const base::Ctx& ctx, const dto::CreateSoalReq& req) override {
        auto begun = r_->DbRepository->Begin(ctx);
        if (!begun) {
            return hai::LogFail(ctx, "[ID:201222-1-117023]", begun);
        }
        repository::TxScope tx(ctx, std::move(*begun));
        auto bank = r_->BanksoalRepository->FindById(*tx, req.banksoal_id);
        if (!bank) {
            return hai::LogFail(ctx, "[ID:201222-2-117023]", bank);
        }
        if (bank->Id.empty()) {
            hai::Error(ctx, "[ID:201222-3-117023]", "");
            return domain::ErrBanksoalNotFound();
        }
        if (!domain::MayChangeBank(ctx, bank->Author)) {
            return domain::ErrPermission();
        }
        dto::CreateSoalReq in = req;
        // An id sent by the editor is dropped, so it does not reach Alpha, and the bank id comes
        // from the bank that was just checked.
        in.id.clear();
        in.banksoal_id = bank->Id;
        auto built = collection::Alpha(in, *h_->StorageHelper, base_);
        if (!built) {
            return built.error();
        }
        // A new question owns no rows yet: an id the editor sent that names
        // a row of another question must not take that row over.
        for (auto& row : built->jawabans) {
            // A row that does not exist comes back as a record with an empty Id, not as an error,
            // so a filled Id means the id is in use.
            auto taken = r_->JawabanSoalRepository->FindById(*tx, row.Id);
            if (!taken) {
                return hai::LogFail(ctx, "[ID:1765865201]", taken);
            }
            if (!taken->Id.empty()) {
                GiveNewId(row, built->soal.TipeSoal);
            }
        }
        // An empty soal.Id means that Alpha built no question for this type; then no question is
        // saved.
        if (!built->soal.Id.empty()) {
            hai::Info(ctx, "soal not empty, process save");
            if (auto st = r_->SoalRepository->Save(*tx, built->soal); !st) {
                return hai::LogFail(ctx, "[ID:201222-4-117023]", st);
            }
        }
        if (!built->jawabans.empty()) {
            hai::Info(ctx, "jawaban soal not empty, process save");
            if (auto st = r_->JawabanSoalRepository->SaveAll(*tx, built->jawabans); !st) {
                return hai::LogFail(ctx, "[ID:201222-5-117023]", st);
            }
        }
        return tx.Commit();
    }

    // Permission is checked for each bank involved before anything is deleted, so one refused bank
    // refuses the whole request. A request that matches no question succeeds without doing
    // anything.
    Status Destroy(const base::Ctx& ctx, const std::vector<std::string>& ids) override {
        auto soals = r_->SoalRepository->FindByIds(ctx, ids);
        if (!soals) {
            return hai::LogFail(ctx, "[ID:1733581739]", soals);
        }
        if (soals->empty()) {
            return domain::Ok();
        }
        // A set, so ten questions from two banks lead to two bank ids and two permission checks.
        std::set<std::string> bank_ids;
        std::vector<std::string> soal_ids;
        for (const auto& s : *soals) {
            bank_ids.insert(s.BanksoalId);
            soal_ids.push_back(s.Id);
        }
        auto banks = r_->BanksoalRepository->FindByIds(ctx, {bank_ids.begin(), bank_ids.end()});
        if (!banks) {
            return hai::LogFail(ctx, "[ID:1765865202]", banks);
        }
        std::map<std::string, std::optional<std::string>> authors;
        for (const auto& b : *banks) {
            authors[b.Id] = b.Author;
        }
        // Loops over bank_ids and not over the banks found, so a bank missing from the lookup is
        // still checked, with no author, instead of being passed over.
        for (const auto& id : bank_ids) {
            auto it = authors.find(id);
            if (!domain::MayChangeBank(ctx, it == authors.end() ? std::nullopt : it->second)) {
                return domain::ErrPermission();
            }
        }
        // The rows are read before the delete because AfterDelete needs their content once the
        // questions are gone.
        auto rows = r_->JawabanSoalRepository->FindBySoalIds(ctx, soal_ids);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:]", rows);
        }
        if (auto st = r_->SoalRepository->DeleteById(ctx, soal_ids); !st) {
            return hai::LogFail(ctx, "[ID:201222-9-117023]", st);
        }
        // Started only after the delete succeeded, so a failed delete leaves no copy in the trash.
        // Both lists are moved from and must not be read after this.
        AfterDelete(std::move(*soals), std::move(*rows));
        return domain::Ok();
    }

    // Fetches the page of questions, then their rows and competence items with one query each, and
    // joins them in memory, so the number of queries does not grow with the page. A locked bank is
    // refused before any question is read.
    Result<dto::Pagination<dto::SoalData>> Index(const base::Ctx& ctx,
                                                 const dto::QuerySoal& query) override {
        auto bank = r_->BanksoalRepository->FindById(ctx, query.banksoal_id);
        if (!bank) {
            return hai::LogFail(ctx, "[ID:201020-1-373223]", bank);
        }
        if (bank->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        if (bank->IsLocked) {
            return domain::ErrBanksoalLocked();
        }
        auto page = r_->SoalRepository->Paginate(ctx, query);
        if (!page) {
            return hai::LogFail(ctx, "[ID:201222-6-117023]", page);
        }
        std::vector<std::string> soal_ids, item_ids;
        std::unordered_set<std::string> seen_items;
        for (const auto& s : page->data) {
            soal_ids.push_back(s.Id);
            const std::string item = s.CompetenceItemId.value_or("");
            // insert(...).second is true only the first time an id is seen: three questions with
            // items A, A and none leave just A in item_ids.
            if (!item.empty() && seen_items.insert(item).second) {
                item_ids.push_back(item);
            }
        }
        std::unordered_map<std::string, std::vector<dto::JawabanSoalData>> rows_of;
        if (!soal_ids.empty()) {
            auto rows = r_->JawabanSoalRepository->FindBySoalIds(ctx, soal_ids);
            if (!rows) {
                return hai::LogFail(ctx, "[ID:201222-7-117023]", rows);
            }
            for (const auto& j : *rows) {
                // Within a question, rows keep the order in which the repository returned them.
                rows_of[j.SoalId].push_back(RowData(j, base_));
            }
        }
        std::unordered_map<std::string, domain::CompetenceItem> items;
        if (!item_ids.empty()) {
            auto found = r_->CompetenceRepository->FindItemByIds(ctx, item_ids);
            if (!found) {
                return hai::LogFail(ctx, "[ID:201222-8-117023]", found);
            }
            for (auto& c : *found) {
                // std::move is only a cast, so c.Id is still whole when it is read as the key; the
                // assignment that empties c runs afterwards.
                items[c.Id] = std::move(c);
            }
        }
        auto out = dto::SamePage<dto::SoalData>(*page);
        for (const auto& s : page->data) {
            dto::SoalData d;
            d.id = s.Id;
            d.banksoal_id = s.BanksoalId;
            d.tipe_soal = s.TipeSoal;
            d.case_sensitive = s.CaseSensitive;
            d.pertanyaan = util::ImageTemplateReplacer(s.Pertanyaan, base_);
            d.layout = s.Layout;
            d.absolute_eval = s.AbsoluteEval;
            d.sequence = s.Sequence;
            d.paper_answer = s.PaperAnswer;
            d.created_at = s.CreatedAt ? util::FormatRFC822Z(*s.CreatedAt) : "";
            d.supports = SoalSupports(s.Supports);
            // The audio entry is turned from its stored value into an asset URL; other entries go
            // out as stored.
            if (auto it = d.supports.find("LISTENING_AUDIO"); it != d.supports.end()) {
                it->second = h_->StorageHelper->GetAssetURL(it->second);
            }
            if (auto it = rows_of.find(s.Id); it != rows_of.end()) {
                // The rows are moved out of the map, so a second question with the same id in this
                // page would get an empty list.
                d.jawabans = std::move(it->second);
            }
            d.competence_item_id = s.CompetenceItemId.value_or("");
            // A question without an item, or with one that was not found, keeps a default
            // competence_item.
            if (auto it = items.find(d.competence_item_id); it != items.end()) {
                d.competence_item = CompetenceItemOf(it->second);
            }
            out.data.push_back(std::move(d));
        }
        return out;
    }

    // Steps from one question to the following one in the same bank, with the creation time as the
    // position. When there is no following question the answer is ErrDataNotFound, the same as for
    // an unknown id, so the caller cannot tell the two apart by the error.
    Result<std::string> Next(const base::Ctx& ctx, const std::string& id) override {
        auto found = r_->SoalRepository->FindById(ctx, id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:1714145065]", found);
        }
        // Without CreatedAt there is no position to search from, and the optional is dereferenced
        // just below.
        if (found->Id.empty() || !found->CreatedAt) {
            return domain::ErrDataNotFound();
        }
        auto next =
            r_->SoalRepository->FindNextCreatedAt(ctx, found->BanksoalId, *found->CreatedAt);
        if (!next) {
            return hai::LogFail(ctx, "[ID:1714145104]", next);
        }
        if (next->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        return next->Id;
    }

    // Rebuilds the editor's request from the stored question and rows, in the same form that
    // Update takes.
    Result<dto::CreateSoalReq> Reverse(const base::Ctx& ctx, const std::string& id) override {
        auto found = r_->SoalRepository->FindById(ctx, id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201022-1-488123]", found);
        }
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        auto rows = r_->JawabanSoalRepository->FindBySoalIds(ctx, {found->Id});
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201022-1-508123]", rows);
        }
        dto::CreateSoalReq out = collection::AlphaReverse(*found, *rows, base_);
        out.id = found->Id;
        out.banksoal_id = found->BanksoalId;
        auto used = r_->JawabanPesertaRepository->ExistsByBanksoalIdSoalId(ctx, found->BanksoalId,
                                                                           found->Id);
        // The used flag is extra information: a failed lookup is logged and the question is still
        // returned, with used left as AlphaReverse set it.
        if (!used) {
            hai::Error(ctx, "[ID:]", used.error().What());
        } else {
            out.used = *used;
        }
        return out;
    }

    // Replaces the content of a stored question while keeping its identity. Rows are matched by
    // id: known ones are updated, new ones saved, and those absent from the new version deleted.
    Status Update(const base::Ctx& ctx, const dto::CreateSoalReq& req) override {
        auto begun = r_->DbRepository->Begin(ctx);
        if (!begun) {
            return hai::LogFail(ctx, "[ID:201022-1-328123]", begun);
        }
        repository::TxScope tx(ctx, std::move(*begun));
        auto stored = r_->SoalRepository->FindById(*tx, req.id);
        if (!stored) {
            return hai::LogFail(ctx, "[ID:201022-1-358123]", stored);
        }
        // Starts as an empty bank, so an unknown question and a question whose bank is gone both
        // end at the same Id check and answer ErrBanksoalNotFound.
        Result<domain::Banksoal> bank = domain::Banksoal{};
        if (!stored->Id.empty()) {
            bank = r_->BanksoalRepository->FindById(*tx, stored->BanksoalId);
            if (!bank) {
                return hai::LogFail(ctx, "[ID:201022-2-328123]", bank);
            }
        }
        if (bank->Id.empty()) {
            hai::Error(ctx, "[ID:201022-3-328123]", "");
            return domain::ErrBanksoalNotFound();
        }
        if (!domain::MayChangeBank(ctx, bank->Author)) {
            return domain::ErrPermission();
        }
        // Read before any write, because the old rows supply CreatedAt to the ones that stay, tell
        // this question's ids from foreign ones, and go to the trash at the end.
        auto old_rows = r_->JawabanSoalRepository->FindBySoalIds(*tx, {stored->Id});
        if (!old_rows) {
            return hai::LogFail(ctx, "[ID:1733583926]", old_rows);
        }
        dto::CreateSoalReq in = req;
        // Both ids come from the stored question, so a banksoal_id in the request cannot move it
        // to a bank whose author was not checked.
        in.id = stored->Id;
        in.banksoal_id = stored->BanksoalId;
        auto built = collection::Alpha(in, *h_->StorageHelper, base_);
        if (!built) {
            return built.error();
        }
        // Types that build nothing leave the question as it is.
        if (built->soal.Id.empty()) {
            return domain::Ok();
        }
        Soal& soal = built->soal;
        // The bank and the creation time are put back from the stored question so the write leaves
        // them unchanged. Next uses CreatedAt as the position, so a new value here would move the
        // question.
        soal.BanksoalId = stored->BanksoalId;
        soal.CreatedAt = stored->CreatedAt;
        // A bank ordered by hand keeps its order through an edit.
        soal.Sequence = stored->Sequence;
        if (auto st = r_->SoalRepository->Update(*tx, soal); !st) {
            return hai::LogFail(ctx, "[ID:201022-4-328123]", st);
        }
        // Being in this map is what marks a row as this question's own; the value is the creation
        // time it has to keep.
        std::unordered_map<std::string, base::NullTime> own;
        for (const auto& j : *old_rows) {
            own.emplace(j.Id, j.CreatedAt);
        }
        std::vector<std::string> written;
        if (!built->jawabans.empty()) {
            hai::Info(ctx, "jawaban soal not empty, process update");
        }
        // With old rows A, B and C and a request that builds A and D, A is updated and D is saved.
        // written then holds A and D, so DeleteNotIn removes B and C.
        for (auto& row : built->jawabans) {
            if (auto it = own.find(row.Id); it != own.end()) {
                row.CreatedAt = it->second;
                if (auto st = r_->JawabanSoalRepository->Update(*tx, row); !st) {
                    return hai::LogFail(ctx, "[ID:201022-5-328123]", st);
                }
                written.push_back(row.Id);
                continue;
            }
            // An id of another question's row is not taken over: that
            // question keeps its row and this one gets a row of its own.
            auto taken = r_->JawabanSoalRepository->FindById(*tx, row.Id);
            if (!taken) {
                return hai::LogFail(ctx, "[ID:201022-1-388123]", taken);
            }
            if (!taken->Id.empty()) {
                GiveNewId(row, soal.TipeSoal);
            }
            if (auto st = r_->JawabanSoalRepository->Save(*tx, row); !st) {
                return hai::LogFail(ctx, "[ID:201022-5-328123]", st);
            }
            // Recorded after GiveNewId, so this is the id that was really saved. With the earlier
            // id, DeleteNotIn would take the new row for an old one and remove it.
            written.push_back(row.Id);
        }
        // A version without rows (an essay) keeps none of the old ones.
        if (auto st = r_->JawabanSoalRepository->DeleteNotIn(*tx, soal.Id, written); !st) {
            return hai::LogFail(ctx, "[ID:1714636281]", st);
        }
        if (auto st = tx.Commit(); !st) {
            return st;
        }
        // Runs after the commit, so an edit that did not go through leaves nothing in the trash.
        // stored and old_rows are moved from here.
        AfterUpdate(std::move(*stored), std::move(*old_rows));
        return domain::Ok();
    }

    // Sets the position of one question. This method does not renumber the others in the bank, so
    // two may share a sequence if the caller sends equal values.
    Status UpdateSequence(const base::Ctx& ctx, const dto::SoalSequenceReq& req) override {
        auto found = r_->SoalRepository->FindById(ctx, req.soal_id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:1723216508]", found);
        }
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        auto bank = r_->BanksoalRepository->FindById(ctx, found->BanksoalId);
        if (!bank) {
            return hai::LogFail(ctx, "[ID:1765865203]", bank);
        }
        if (!domain::MayChangeBank(ctx, bank->Author)) {
            return domain::ErrPermission();
        }
        if (auto st = r_->SoalRepository->UpdateSequence(ctx, found->Id, req.sequence); !st) {
            return hai::LogFail(ctx, "[ID:1723216645]", st);
        }
        return domain::Ok();
    }

private:
    // Runs a trash task beside the reply, under a context of its own, and
    // keeps count so the service outlives it; its end is marked as settled.
    template <typename F>
    void Background(std::string_view action, F&& task) {
        // action is captured as a view and not copied, so its text must outlive the task; the
        // callers here pass string literals. The request's ctx is not captured, as the task may
        // run after the reply.
        tasks_.Run([this, action, task = std::forward<F>(task)]() mutable {
            task(base::Ctx::Background());
            // Reached once the task has returned, even if a Store in it failed, because the tasks
            // only log those failures.
            r_->TrashRepository->Settled(action);
        });
    }

    // A question that participants answered keeps the version they saw.
    bool Answered(const base::Ctx& bg, const Soal& s) {
        auto answered =
            r_->JawabanPesertaRepository->ExistsByBanksoalIdSoalId(bg, s.BanksoalId, s.Id);
        // A failed lookup counts as not answered, and then no copy is stored.
        return answered && *answered;
    }

    // Takes the old version by value and moves it into the task, because the locals of Update may
    // be gone when the task runs.
    void AfterUpdate(Soal before, std::vector<JawabanSoal> rows) {
        Background("UPDATE_QUESTION", [this, before = std::move(before),
                                       rows = std::move(rows)](const base::Ctx& bg) {
            if (!Answered(bg, before)) {
                return;
            }
            // One ulid for both entries ties the question to its rows in the trash. If the first
            // Store fails, that is logged and the second is still tried.
            const std::string ulid = util::NewULID();
            auto& trash = r_->TrashRepository;
            if (auto st = trash->Store(bg, "UPDATE_QUESTION", ulid, util::json::FieldJson(before));
                !st) {
                hai::Warn(bg, "[ID:1733583274]" + st.error().What());
            }
            if (auto st = trash->Store(bg, "UPDATE_QUESTION", ulid, util::json::FieldJson(rows));
                !st) {
                hai::Warn(bg, "[ID:1733583943]" + st.error().What());
            }
        });
    }

    // Copies the answered questions of one delete call to the trash, each followed by its rows;
    // unanswered ones are skipped along with their rows.
    void AfterDelete(std::vector<Soal> soals, std::vector<JawabanSoal> rows) {
        Background("DELETE_QUESTION", [this, soals = std::move(soals),
                                       rows = std::move(rows)](const base::Ctx& bg) {
            // Shared by the whole call: two answered questions that both have rows give four
            // entries under one ulid.
            const std::string ulid = util::NewULID();
            // The rows arrive as one flat list and are grouped here so that each question is
            // stored with just its own.
            std::unordered_map<std::string, std::vector<JawabanSoal>> rows_of;
            for (const auto& j : rows) {
                rows_of[j.SoalId].push_back(j);
            }
            auto& trash = r_->TrashRepository;
            for (const auto& s : soals) {
                if (!Answered(bg, s)) {
                    continue;
                }
                if (auto st = trash->Store(bg, "DELETE_QUESTION", ulid, util::json::FieldJson(s));
                    !st) {
                    hai::Warn(bg, "[ID:1733582775]" + st.error().What());
                }
                // A question without rows, such as an essay, gets only the entry for the question
                // itself.
                auto it = rows_of.find(s.Id);
                if (it == rows_of.end()) {
                    continue;
                }
                if (auto st = trash->Store(bg, "DELETE_QUESTION", ulid,
                                           util::json::FieldJson(it->second));
                    !st) {
                    hai::Warn(bg, "[ID:1733583763]" + st.error().What());
                }
            }
        });
    }

    container::Repository* r_;
    container::Helper* h_;
    const std::string base_;
    // The trash tasks still running hold this service.
    util::BackgroundTasks tasks_;
};

}  // namespace

// cfg is dereferenced during construction, so it must not be null.
std::unique_ptr<domain::SoalService> NewSoal(container::Repository* r,
                                             container::Helper* h,
                                             const config::Config* cfg) {
    return std::make_unique<soalService>(r, h, cfg);
}

}  // namespace service
