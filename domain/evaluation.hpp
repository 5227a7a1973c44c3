#pragma once

#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/evaluation.hpp"
#include "dto/jawaban_peserta.hpp"
#include "dto/pagination.hpp"

namespace domain {

// Manual correction of essay and agree/disagree answers. Only the correctors
// of an answer's subject (and role "EVIL") may read or correct it.
class EvaluationService {
public:
    virtual ~EvaluationService() = default;
    // The empty record while the AI assistant is not built.
    virtual Result<dto::EvaluationAiRes> AiCheck(const base::Ctx& ctx, const std::string& id) = 0;
    virtual Result<dto::Pagination<dto::EvaluationAnswer>> Answers(const base::Ctx& ctx,
                                                                   const dto::QueryAnswer& q) = 0;
    virtual Result<std::vector<dto::EvaluationBanksoal>> Index(const base::Ctx& ctx, int ts) = 0;
    virtual Status Store(const base::Ctx& ctx, const dto::EvaluationReq& req) = 0;
    // Stores the scanned sheets of the archive of bank id and answers their
    // code corners; a sheet that cannot be used is left out.
    virtual Result<std::vector<dto::EvaluationPaperCrop>> StorePaper(
        const base::Ctx& ctx, const std::string& id, const std::string& file_path) = 0;
    // Adds the sheet of crop id to the bank's answer with the paper code.
    virtual Status StorePaperCode(const base::Ctx& ctx,
                                  const std::string& id,
                                  const std::string& code) = 0;
};

}  // namespace domain
