#pragma once

#include <string>

#include "domain/db.hpp"
#include "internal/base/ctx.hpp"

namespace domain {

// Closes, scores and records one exam attempt in one transaction. Success
// also covers an attempt already finished and one whose result another call
// has written meanwhile; on failure nothing of the call is stored, so the
// next caller tries again.
class EvaluateHelper {
public:
    virtual ~EvaluateHelper() = default;
    virtual Status FinishExam(const base::Ctx& ctx, const std::string& ujian_id) = 0;
};

// "1h0m5s", "12m30s", "45s", "0s"; rounded to the whole second, halves away
// from zero; a negative span carries a leading minus.
std::string DurationText(double seconds);

}  // namespace domain
