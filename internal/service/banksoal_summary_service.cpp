/*
 * Computes the statistics of a question bank, stores them as one row, and serves that row as a
 * list, a detail view and an Excel export. Generate merges three aggregate reads into a
 * BanksoalSummary and saves it. Index, Show and Excel read the stored row and compute nothing
 * anew, so Generate has to run again before they reflect newer results. A bank without a stored
 * row is still listed and shown with is_generated false, while Excel answers not found. A
 * repository error ends the call at once and is passed to hai::LogFail with a tag for that step.
 */
#include "internal/service/banksoal_summary_service.hpp"

#include <chrono>
#include <unordered_map>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/matpel.hpp"
#include "domain/soal.hpp"
#include "domain/soal_summary.hpp"
#include "domain/storage.hpp"
#include "internal/collection/banksoal_summary.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"

namespace service {

namespace {

using domain::Result;
using domain::Status;

// The braces fill the DTO by position, so this order has to follow the order of its fields.
// Swapping two members of the same type would still compile and silently mix up the figures.
dto::BanksoalSummaryDataDef SummaryData(const domain::BanksoalSummary& s) {
    return {s.Id,          s.BanksoalId,    s.TotalDone,      s.AvgDuration,
            s.DsDuration,  s.TotalSchedule, s.LowestDuration, s.HighestDuration,
            s.AvgResult,   s.DsResult,      s.LowestResult,   s.HighestResult,
            s.AvgPoint,    s.DsPoint,       s.MaxPoint,       s.LowestPoint,
            s.HighestPoint};
}

// Also filled by position. A row without Addons gives an empty string.
dto::SoalSummaryData SoalData(const domain::SoalSummary& s) {
    return {s.Id,           s.BanksoalId,  s.SoalId,    s.TotalVoid,
            s.TotalCorrect, s.TotalWrong,  s.AvgPoint,  s.DsPoint,
            s.HighestPoint, s.LowestPoint, s.TotalDone, s.Addons.value_or("")};
}

// mp may be null, which Index uses for a bank whose subject was not found; the name is then empty.
// The summary fields are left at their defaults for the caller to set.
dto::BanksoalSummaryData BankData(const domain::Banksoal& b, const domain::Matpel* mp) {
    dto::BanksoalSummaryData d;
    d.id = b.Id;
    d.kode_banksoal = b.KodeBanksoal;
    d.matpel_id = b.MatpelId.value_or("");
    d.matpel_name = mp != nullptr ? mp->Nama.value_or("") : "";
    return d;
}

// Holds plain pointers it does not own, so the repositories, helpers and config must outlive the
// service. It keeps no other state between calls.
class banksoalSummaryService final : public domain::BanksoalSummaryService {
public:
    banksoalSummaryService(container::Repository* r,
                           container::Helper* h,
                           const config::Config* cfg)
        : r_(r), h_(h), cfg_(cfg) {}

    // All three reads finish before anything is written, so a failing read leaves the stored
    // summary as it was.
    Status Generate(const base::Ctx& ctx, const std::string& banksoal_id) override {
        auto& repo = r_->BanksoalSummaryRepository;
        auto per_schedule = repo->GetSummary01(ctx, banksoal_id);
        if (!per_schedule) {
            return hai::LogFail(ctx, "[ID:2012165-1-17022]", per_schedule);
        }
        auto durations = repo->GetSummary02(ctx, banksoal_id);
        if (!durations) {
            return hai::LogFail(ctx, "[ID:2012165-2-17022]", durations);
        }
        auto results = repo->GetSummary03(ctx, banksoal_id);
        if (!results) {
            return hai::LogFail(ctx, "[ID:2012165-3-17022]", results);
        }
        // The new id matters only for a bank that has no row yet, as Save keeps the id of an
        // existing one.
        domain::BanksoalSummary s;
        s.Id = util::NewUUID();
        s.BanksoalId = banksoal_id;
        // Each row stands for one schedule. Totals of 30, none and 12 give TotalDone 42, and
        // TotalSchedule below becomes 3, because a row without a total still counts as a schedule.
        for (const auto& row : *per_schedule) {
            s.TotalDone += row.Total.value_or(0);
        }
        s.TotalSchedule = static_cast<std::int64_t>(per_schedule->size());
        // An aggregate without a value is stored as 0, so a 0 in the row can mean either a real
        // zero or nothing to measure.
        s.AvgDuration = durations->AvgDuration.value_or(0);
        s.DsDuration = durations->DsDuration.value_or(0);
        s.LowestDuration = durations->LowestDuration.value_or(0);
        s.HighestDuration = durations->HighestDuration.value_or(0);
        s.AvgResult = results->AvgResult.value_or(0);
        s.DsResult = results->DsResult.value_or(0);
        s.LowestResult = results->LowestResult.value_or(0);
        s.HighestResult = results->HighestResult.value_or(0);
        s.AvgPoint = results->AvgPoint.value_or(0);
        s.DsPoint = results->DsPoint.value_or(0);
        s.MaxPoint = results->MaxPoint.value_or(0);
        s.LowestPoint = results->LowestPoint.value_or(0);
        s.HighestPoint = results->HighestPoint.value_or(0);
        s.CreatedAt = std::chrono::system_clock::now();
        // One statement: a bank's existing row keeps its id.
        if (auto st = repo->Save(ctx, s); !st) {
            return hai::LogFail(ctx, "[ID:2012165-4-17022]", st);
        }
        return domain::Ok();
    }

    // Fetches subjects and summaries for the whole page with one query each, then joins them in
    // memory. The cost stays at three reads at most, however many banks the page holds.
    Result<dto::Pagination<dto::BanksoalSummaryData>> Index(const base::Ctx& ctx,
                                                            const dto::QueryBanksoal& q) override {
        auto page = r_->BanksoalRepository->Paginate(ctx, q);
        if (!page) {
            return hai::LogFail(ctx, "[ID:201218-1-417023]", page);
        }
        std::vector<std::string> matpel_ids, bank_ids;
        for (const auto& b : page->data) {
            // Banks without a subject add no id, and when no bank on the page has one, the subject
            // query is skipped altogether.
            if (b.MatpelId && !b.MatpelId->empty()) {
                matpel_ids.push_back(*b.MatpelId);
            }
            bank_ids.push_back(b.Id);
        }
        std::unordered_map<std::string, domain::Matpel> matpels;
        if (!matpel_ids.empty()) {
            auto found = r_->MatpelRepository->FindByIds(ctx, matpel_ids);
            if (!found) {
                return hai::LogFail(ctx, "[ID:201218-1-517023]", found);
            }
            for (auto& m : *found) {
                // The key is copied first because moving m into the map takes its Id along.
                std::string id = m.Id;
                matpels.insert_or_assign(std::move(id), std::move(m));
            }
        }
        std::unordered_map<std::string, domain::BanksoalSummary> summaries;
        if (!bank_ids.empty()) {
            auto found = r_->BanksoalSummaryRepository->FindByBanksoalIds(ctx, bank_ids);
            if (!found) {
                return hai::LogFail(ctx, "[ID:201218-1-437023]", found);
            }
            for (auto& s : *found) {
                std::string id = s.BanksoalId;
                summaries.insert_or_assign(std::move(id), std::move(s));
            }
        }
        // The output takes its paging details from the source page; its rows are added below in
        // the same order.
        auto out = dto::SamePage<dto::BanksoalSummaryData>(*page);
        for (const auto& b : page->data) {
            // A missing subject id is looked up as an empty string. No id was collected for it, so
            // the lookup normally ends in the null case of BankData.
            auto mp = matpels.find(b.MatpelId.value_or(""));
            auto d = BankData(b, mp == matpels.end() ? nullptr : &mp->second);
            // Without a stored summary, is_generated and summary keep their defaults.
            if (auto sm = summaries.find(b.Id); sm != summaries.end()) {
                d.is_generated = true;
                d.summary = SummaryData(sm->second);
            }
            out.data.push_back(std::move(d));
        }
        return out;
    }

    Result<dto::BanksoalSummaryData> Show(const base::Ctx& ctx,
                                          const std::string& banksoal_id) override {
        auto bank = r_->BanksoalRepository->FindById(ctx, banksoal_id);
        if (!bank) {
            return hai::LogFail(ctx, "[ID:201221-1-077023]", bank);
        }
        auto matpel = r_->MatpelRepository->FindById(ctx, bank->MatpelId.value_or(""));
        if (!matpel) {
            return hai::LogFail(ctx, "[ID:201221-2-077023]", matpel);
        }
        auto summary = r_->BanksoalSummaryRepository->FindByBanksoalId(ctx, banksoal_id);
        if (!summary) {
            return hai::LogFail(ctx, "[ID:201221-1-087023]", summary);
        }
        auto rows = r_->SoalSummaryRepository->FindByBanksoalId(ctx, banksoal_id);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201221-1-117023]", rows);
        }
        auto d = BankData(*bank, &*matpel);
        // The repository reports a missing summary as a record with an empty Id, not as an error.
        // The summary block is filled either way, so readers should test is_generated before
        // trusting its numbers.
        d.is_generated = !summary->Id.empty();
        d.summary = SummaryData(*summary);
        // Creates the list even when there are no rows, so Show yields an empty list where Index
        // leaves soals unset.
        d.soals.emplace();
        d.soals->reserve(rows->size());
        for (const auto& s : *rows) {
            // Passes on each stored row, whereas Excel keeps one per question.
            d.soals->push_back(SoalData(s));
        }
        return d;
    }

    // Collects everything the export needs in x, then returns the asset URL of the generated file,
    // not its content. Bank, subject and summary must all exist, otherwise the answer is not
    // found; empty question or row lists do not stop it.
    Result<std::string> Excel(const base::Ctx& ctx, const std::string& banksoal_id) override {
        collection::banksoal_summary::Excel x;
        x.cnf = cfg_;
        auto bank = r_->BanksoalRepository->FindById(ctx, banksoal_id);
        if (!bank) {
            return hai::LogFail(ctx, "[ID:1715477422]", bank);
        }
        if (bank->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        x.bk = std::move(*bank);
        // bank has been moved from by now, so its fields are read through x.bk from here on.
        auto matpel = r_->MatpelRepository->FindById(ctx, x.bk.MatpelId.value_or(""));
        if (!matpel) {
            return hai::LogFail(ctx, "[ID:1715477622]", matpel);
        }
        if (matpel->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        x.mp = std::move(*matpel);
        auto summary = r_->BanksoalSummaryRepository->FindByBanksoalId(ctx, banksoal_id);
        if (!summary) {
            return hai::LogFail(ctx, "[ID:1715477469]", summary);
        }
        if (summary->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        x.sm = std::move(*summary);
        // The bank's own SequenceType goes with the query, which is why the bank has to be loaded
        // before the questions.
        auto questions = r_->SoalRepository->FindByBanksoalId(ctx, banksoal_id,
                                                              static_cast<int>(x.bk.SequenceType));
        if (!questions) {
            return hai::LogFail(ctx, "[ID:1715477547]", questions);
        }
        x.sol = std::move(*questions);
        auto rows = r_->SoalSummaryRepository->FindByBanksoalId(ctx, banksoal_id);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:1715477577]", rows);
        }
        // Oldest first, so each question ends with its newest row.
        for (auto& s : *rows) {
            std::string id = s.SoalId;
            // A later row replaces an earlier one with the same SoalId, so the order the
            // repository returns decides which figures are exported.
            x.sol_s.insert_or_assign(std::move(id), std::move(s));
        }
        auto path = x.Generate();
        if (!path) {
            return hai::LogFail(ctx, "[ID:1715477716]", path);
        }
        return h_->StorageHelper->GetAssetURL(*path);
    }

private:
    container::Repository* r_;
    container::Helper* h_;
    const config::Config* cfg_;
};

}  // namespace

// The caller owns the service but must keep r, h and cfg alive for as long as it is used.
std::unique_ptr<domain::BanksoalSummaryService> NewBanksoalSummary(container::Repository* r,
                                                                   container::Helper* h,
                                                                   const config::Config* cfg) {
    return std::make_unique<banksoalSummaryService>(r, h, cfg);
}

}  // namespace service
