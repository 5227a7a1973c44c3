#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

#include "domain/db.hpp"
#include "dto/prompt.hpp"

namespace domain {

// What the AI check reads of a participant's answer (a row of
// jawaban_pesertas).
struct AiCheckAnswer {
    std::string Id, SoalId;
    std::optional<std::string> Jawab;
    bool Checked = false;
    std::optional<std::string> AiOpinion;
};
BOOST_DESCRIBE_STRUCT(AiCheckAnswer, (), (Id, SoalId, Jawab, Checked, AiOpinion))

class AiCheckRepository {
public:
    virtual ~AiCheckRepository() = default;
    // The empty record (Id "") when no answer has the id.
    virtual Result<AiCheckAnswer> FindById(Exec db, const std::string& id) = 0;
    // Only the opinion changes, and only while the answer is not corrected: a
    // correction that came meanwhile keeps what the corrector saw.
    virtual Status UpdateAiOpinion(Exec db, const std::string& id, const std::string& opinion) = 0;
};

class AiCheckService {
public:
    virtual ~AiCheckService() = default;
    // The model's opinion on one answer not yet corrected, stored on it, and
    // the mark it proposes (not stored).
    virtual Result<dto::EvaluationAiRes> AiCheck(const base::Ctx& ctx, const std::string& id) = 0;
};

}  // namespace domain
