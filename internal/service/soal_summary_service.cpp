/*
 * Turns the aggregated figures of a bank into stored summary records, one for each row the query
 * returns. The repository supplies the figures; the service adds an id, the bank and a time, and
 * saves the whole list in one call. A failed query or save is logged and returned to the caller.
 */
#include "internal/service/soal_summary_service.hpp"

#include <chrono>

#include "container/container.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"

namespace service {

namespace {

using domain::Status;

class soalSummaryService final : public domain::SoalSummaryService {
public:
    explicit soalSummaryService(container::Repository* r) : r_(r) {}

    Status Generate(const base::Ctx& ctx, const std::string& banksoal_id) override {
        auto rows = r_->SoalSummaryRepository->GetSummary01(ctx, banksoal_id);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201217-1-447023]", rows);
        }
        std::vector<domain::SoalSummary> list;
        list.reserve(rows->size());
        for (const auto& a : *rows) {
            domain::SoalSummary s;
            s.Id = util::NewUUID();
            s.BanksoalId = banksoal_id;
            s.SoalId = a.SoalId;
            // The figures are optional and an absent one is stored as 0, so a stored 0 can also
            // mean that there was no figure.
            s.TotalVoid = a.TotalVoid.value_or(0);
            s.TotalCorrect = a.TotalCorrect.value_or(0);
            s.TotalWrong = a.TotalWrong.value_or(0);
            s.AvgPoint = a.AvgPoint.value_or(0);
            s.DsPoint = a.DsPoint.value_or(0);
            s.HighestPoint = a.HighestPoint.value_or(0);
            s.LowestPoint = a.LowestPoint.value_or(0);
            s.TotalDone = a.TotalDone.value_or(0);
            // The clock is read for each row, so times within one run can differ slightly.
            s.CreatedAt = std::chrono::system_clock::now();
            list.push_back(std::move(s));
        }
        if (auto st = r_->SoalSummaryRepository->SaveAll(ctx, list); !st) {
            return hai::LogFail(ctx, "[ID:201217-1-507023]", st);
        }
        return domain::Ok();
    }

private:
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::SoalSummaryService> NewSoalSummary(container::Repository* r) {
    return std::make_unique<soalSummaryService>(r);
}

}  // namespace service
