#pragma once

#include <span>
#include <string>

#include "domain/error.hpp"
#include "internal/util/validator.hpp"

namespace boost::json {
class value;
}

namespace dto {

// Body of competence create and update; id comes from the path.
struct CompetenceReq {
    std::string id;
    std::string code;
    std::string name;
    int total_part = 0;

    static std::span<const util::FieldRule<CompetenceReq>> Rules();
};

inline std::span<const util::FieldRule<CompetenceReq>> CompetenceReq::Rules() {
    using R = CompetenceReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member  record field  rules
        {"code", "Code", "required", util::Field<&R::code>},
        {"name", "Name", "required", util::Field<&R::name>},
        {"total_part", "TotalPart", "required", util::Field<&R::total_part>},
    };
    return kRules;
}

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

    static std::span<const util::FieldRule<CompetenceItemReq>> Rules();
};

inline std::span<const util::FieldRule<CompetenceItemReq>> CompetenceItemReq::Rules() {
    using R = CompetenceItemReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member     record field    rules
        {"competence_id", "CompetenceId", "required,uuid", util::Field<&R::competence_id>},
        {"tipe_soal", "TipeSoal", "required", util::Field<&R::tipe_soal>},
        {"total_soal", "TotalSoal", "required", util::Field<&R::total_soal>},
        {"code", "Code", "required", util::Field<&R::code>},
        {"point", "Point", "required", util::Field<&R::point>},
        {"part", "Part", "required", util::Field<&R::part>},
    };
    return kRules;
}

domain::Status ReadJson(const boost::json::value& v, CompetenceReq& out);
domain::Status ReadJson(const boost::json::value& v, CompetenceItemReq& out);

}  // namespace dto
