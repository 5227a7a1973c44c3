#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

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

// Body of the item switch: the two item ids whose positions change places.
struct CompetenceSwitchReq {
    std::string src, dst;
};
BOOST_DESCRIBE_STRUCT(CompetenceSwitchReq, (), (src, dst))

struct CompetenceItemData {
    std::string id, code;
    int point = 0;
    int wrong_point = 0;
    std::string name, description, competence_id;
    int tipe_soal = 0;
    int total_soal = 0;
    int part = 0;
    int index = 0;
};
BOOST_DESCRIBE_STRUCT(CompetenceItemData,
                      (),
                      (id,
                       code,
                       point,
                       wrong_point,
                       name,
                       description,
                       competence_id,
                       tipe_soal,
                       total_soal,
                       part,
                       index))

// item is null in the pick list and a list ([] when empty) elsewhere.
struct CompetenceData {
    std::string id, code, name;
    int total_part = 0;
    std::optional<std::vector<CompetenceItemData>> item;
};
BOOST_DESCRIBE_STRUCT(CompetenceData, (), (id, code, name, total_part, item))

}  // namespace dto
