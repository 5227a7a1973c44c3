#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "internal/base/types.hpp"

namespace domain {

// A row of soal_summaries: the figures of one question at one generation.
// Rows accumulate; readers take the newest per question.
struct SoalSummary {
    std::string Id, BanksoalId, SoalId;
    std::int64_t TotalVoid = 0, TotalCorrect = 0, TotalWrong = 0;
    double AvgPoint = 0, DsPoint = 0, HighestPoint = 0, LowestPoint = 0;
    std::int64_t TotalDone = 0;
    std::optional<std::string> Addons;
    base::NullTime CreatedAt;
};
BOOST_DESCRIBE_STRUCT(SoalSummary,
                      (),
                      (Id,
                       BanksoalId,
                       SoalId,
                       TotalVoid,
                       TotalCorrect,
                       TotalWrong,
                       AvgPoint,
                       DsPoint,
                       HighestPoint,
                       LowestPoint,
                       TotalDone,
                       Addons,
                       CreatedAt))

// One question's aggregate over its answer slots; stddev over one slot is NULL.
struct SoalSummary01 {
    std::string SoalId;
    std::optional<std::int64_t> TotalVoid, TotalCorrect, TotalWrong;
    std::optional<double> AvgPoint, DsPoint, HighestPoint, LowestPoint;
    std::optional<std::int64_t> TotalDone;
};
BOOST_DESCRIBE_STRUCT(SoalSummary01,
                      (),
                      (SoalId,
                       TotalVoid,
                       TotalCorrect,
                       TotalWrong,
                       AvgPoint,
                       DsPoint,
                       HighestPoint,
                       LowestPoint,
                       TotalDone))

class SoalSummaryRepository {
public:
    virtual ~SoalSummaryRepository() = default;
    // Oldest first.
    virtual Result<std::vector<SoalSummary>> FindByBanksoalId(Exec db,
                                                              const std::string& banksoal_id) = 0;
    // One row per question of the bank that has answer slots, in no order.
    virtual Result<std::vector<SoalSummary01>> GetSummary01(Exec db,
                                                            const std::string& banksoal_id) = 0;
    // One statement for the whole list, of any length; nothing for an empty one.
    virtual Status SaveAll(Exec db, const std::vector<SoalSummary>& list) = 0;
};

class SoalSummaryService {
public:
    virtual ~SoalSummaryService() = default;
    // Appends one row per answered question; earlier rows stay.
    virtual Status Generate(const base::Ctx& ctx, const std::string& banksoal_id) = 0;
};

}  // namespace domain
