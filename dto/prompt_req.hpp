#pragma once

#include <span>
#include <string>

#include "domain/error.hpp"
#include "internal/util/validator.hpp"

namespace boost::json {
class value;
}

namespace dto {

// Body of AI question generation. Every field is text, total included.
struct GenerateSoalReq {
    std::string question_type;
    std::string topic;
    std::string level;
    std::string total;
    std::string banksoal_id;

    static std::span<const util::FieldRule<GenerateSoalReq>> Rules();
};

inline std::span<const util::FieldRule<GenerateSoalReq>> GenerateSoalReq::Rules() {
    using R = GenerateSoalReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member    record field    rules
        {"question_type", "QuestionType", "required", util::Field<&R::question_type>},
        {"topic", "Topic", "required", util::Field<&R::topic>},
        {"level", "Level", "required", util::Field<&R::level>},
        {"total", "Total", "required", util::Field<&R::total>},
        {"banksoal_id", "BanksoalId", "required", util::Field<&R::banksoal_id>},
    };
    return kRules;
}

domain::Status ReadJson(const boost::json::value& v, GenerateSoalReq& out);

}  // namespace dto
