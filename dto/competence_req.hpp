#pragma once

#include <boost/describe/class.hpp>
#include <string>

#include "internal/base/types.hpp"

namespace dto {

// Body of competence create and update; id comes from the path.
struct CompetenceReq {
    std::string id;
    std::string code;
    std::string name;
    int total_part = 0;
};
BOOST_DESCRIBE_STRUCT(CompetenceReq, (), (code, name, total_part))
inline constexpr base::Rule kCompetenceReqRules[] = {
    {"code", "required"},
    {"name", "required"},
    {"total_part", "required"},
};

// Body of competence item create and update; id comes from the path.
struct CompetenceItemReq {
    std::string id;
    std::string competence_id;
    int tipe_soal = 0;
    int total_soal = 0;
    std::string code;
    int point = 0;
    int part = 0;
    int wrong_point = 0;
    std::string name;
    std::string description;
};
BOOST_DESCRIBE_STRUCT(
    CompetenceItemReq,
    (),
    (competence_id, tipe_soal, total_soal, code, point, part, wrong_point, name, description))
inline constexpr base::Rule kCompetenceItemReqRules[] = {
    {"competence_id", "required,uuid"},
    {"tipe_soal", "required"},
    {"total_soal", "required"},
    {"code", "required"},
    {"point", "required"},
    {"part", "required"},
};

}  // namespace dto
