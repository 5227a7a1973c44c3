#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/banksoal.hpp"
#include "dto/banksoal_summary.hpp"
#include "dto/pagination.hpp"
#include "internal/base/types.hpp"

namespace domain {

// A row of banksoal_summaries: one per bank. Durations are seconds, results
// the attempts' check_point, points the earned check_point_auto plus
// check_point_manual; Ds* are sample standard deviations.
struct BanksoalSummary {
    std::string Id, BanksoalId;
    std::int64_t TotalDone = 0;
    double AvgDuration = 0, DsDuration = 0;
    std::int64_t TotalSchedule = 0, LowestDuration = 0, HighestDuration = 0;
    double AvgResult = 0, DsResult = 0, LowestResult = 0, HighestResult = 0;
    double AvgPoint = 0, DsPoint = 0, MaxPoint = 0, LowestPoint = 0, HighestPoint = 0;
    base::NullTime CreatedAt;  // the latest generation
};
BOOST_DESCRIBE_STRUCT(BanksoalSummary,
                      (),
                      (Id,
                       BanksoalId,
                       TotalDone,
                       AvgDuration,
                       DsDuration,
                       TotalSchedule,
                       LowestDuration,
                       HighestDuration,
                       AvgResult,
                       DsResult,
                       LowestResult,
                       HighestResult,
                       AvgPoint,
                       DsPoint,
                       MaxPoint,
                       LowestPoint,
                       HighestPoint,
                       CreatedAt))

// The aggregate rows; an aggregate over no rows (or stddev over one) is NULL.
struct BanksoalSummary01 {
    std::optional<std::string> JadwalId;
    std::optional<std::int64_t> Total;
};
BOOST_DESCRIBE_STRUCT(BanksoalSummary01, (), (JadwalId, Total))

struct BanksoalSummary02 {
    std::optional<double> AvgDuration, DsDuration;
    std::optional<std::int64_t> LowestDuration, HighestDuration;
};
BOOST_DESCRIBE_STRUCT(BanksoalSummary02,
                      (),
                      (AvgDuration, DsDuration, LowestDuration, HighestDuration))

struct BanksoalSummary03 {
    std::optional<double> AvgResult, DsResult, LowestResult, HighestResult, MaxPoint, AvgPoint,
        DsPoint, LowestPoint, HighestPoint;
};
BOOST_DESCRIBE_STRUCT(BanksoalSummary03,
                      (),
                      (AvgResult,
                       DsResult,
                       LowestResult,
                       HighestResult,
                       MaxPoint,
                       AvgPoint,
                       DsPoint,
                       LowestPoint,
                       HighestPoint))

class BanksoalSummaryRepository {
public:
    virtual ~BanksoalSummaryRepository() = default;
    // The empty record (Id "") when the bank has no row.
    virtual Result<BanksoalSummary> FindByBanksoalId(Exec db, const std::string& banksoal_id) = 0;
    // No order.
    virtual Result<std::vector<BanksoalSummary>> FindByBanksoalIds(
        Exec db, const std::vector<std::string>& banksoal_ids) = 0;
    // Attempts of the bank per schedule, whatever their state.
    virtual Result<std::vector<BanksoalSummary01>> GetSummary01(Exec db,
                                                                const std::string& banksoal_id) = 0;
    // Working times of the attempts whose schedule still exists.
    virtual Result<BanksoalSummary02> GetSummary02(Exec db, const std::string& banksoal_id) = 0;
    // Results and points over every result of the bank.
    virtual Result<BanksoalSummary03> GetSummary03(Exec db, const std::string& banksoal_id) = 0;
    // Inserts the row, or overwrites every figure of the bank's row in place,
    // keeping that row's id: one row per bank however many generations race.
    virtual Status Save(Exec db, const BanksoalSummary& s) = 0;
};

class BanksoalSummaryService {
public:
    virtual ~BanksoalSummaryService() = default;
    // Any id is taken: an unknown bank is stored with zeros.
    virtual Status Generate(const base::Ctx& ctx, const std::string& banksoal_id) = 0;
    virtual Result<dto::Pagination<dto::BanksoalSummaryData>> Index(
        const base::Ctx& ctx, const dto::QueryBanksoal& q) = 0;
    // Every statistics row of the bank, oldest first; empty texts and zeros
    // for an unknown bank.
    virtual Result<dto::BanksoalSummaryData> Show(const base::Ctx& ctx,
                                                  const std::string& banksoal_id) = 0;
    // The public address of a new summary workbook.
    virtual Result<std::string> Excel(const base::Ctx& ctx, const std::string& banksoal_id) = 0;
};

}  // namespace domain
