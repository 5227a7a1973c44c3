#pragma once

#include <boost/describe/class.hpp>
#include <string>

#include "internal/base/types.hpp"

namespace dto {

// Body of AI question generation. Every field is text, total included.
struct GenerateSoalReq {
    std::string question_type;
    std::string topic;
    std::string level;
    std::string total;
    std::string banksoal_id;
};
BOOST_DESCRIBE_STRUCT(GenerateSoalReq, (), (question_type, topic, level, total, banksoal_id))
inline constexpr base::Rule kGenerateSoalReqRules[] = {
    {"question_type", "required"}, {"topic", "required"},       {"level", "required"},
    {"total", "required"},         {"banksoal_id", "required"},
};

}  // namespace dto
