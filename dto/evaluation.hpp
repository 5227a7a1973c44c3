#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>

namespace dto {

// One bank with answers waiting for its corrector.
struct EvaluationBanksoal {
    std::string id;  // the bank
    std::string banksoal_code;
    std::int64_t total = 0;  // waiting answers of the asked type
};
BOOST_DESCRIBE_STRUCT(EvaluationBanksoal, (), (id, banksoal_code, total))

// One waiting answer as the correction page shows it.
struct EvaluationAnswer {
    std::string id;
    std::string pertanyaan;
    std::string reference;  // HTML, or for agree/disagree an object of statements
    double similar = 0;     // 0 to 100
    std::string jawab;
    bool paper_answer = false;
    std::string paper_code;
    std::string paper_url;
    std::string ai_opinion;
};
BOOST_DESCRIBE_STRUCT(
    EvaluationAnswer,
    (),
    (id, pertanyaan, reference, similar, jawab, paper_answer, paper_code, paper_url, ai_opinion))

// One correction: point is the share of the question's weight awarded.
struct EvaluationReq {
    std::string id;
    double point = 0;
};
BOOST_DESCRIBE_STRUCT(EvaluationReq, (), (id, point))

// The AI's view of one answer.
struct EvaluationAiRes {
    std::string id;
    std::string ai_opinion;
    double point = 0;
};
BOOST_DESCRIBE_STRUCT(EvaluationAiRes, (), (id, ai_opinion, point))

// One cut-out corner of a scanned sheet, for a person to read its code.
struct EvaluationPaperCrop {
    std::string id;
    std::string image;
};
BOOST_DESCRIBE_STRUCT(EvaluationPaperCrop, (), (id, image))

// The code read from a crop.
struct EvaluationPaperCodeReq {
    std::string code;
};
BOOST_DESCRIBE_STRUCT(EvaluationPaperCodeReq, (), (code))

}  // namespace dto
