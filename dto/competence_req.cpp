/*
 * Fills the competence and competence item requests from parsed JSON, resetting the record first
 * and refusing anything but an object. The required rules of the header are not applied here.
 */
#include "dto/competence_req.hpp"

#include "dto/req_read.hpp"

namespace dto {

domain::Status ReadJson(const boost::json::value& v, CompetenceReq& out) {
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    // The braced list runs all reads in order before First is called, so out may be partly filled
    // when an error is returned.
    return detail::First({
        r.Get("code", out.code),
        r.Get("name", out.name),
        r.Get("total_part", out.total_part),
    });
}

domain::Status ReadJson(const boost::json::value& v, CompetenceItemReq& out) {
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    return detail::First({
        r.Get("competence_id", out.competence_id),
        r.Get("tipe_soal", out.tipe_soal),
        r.Get("total_soal", out.total_soal),
        r.Get("code", out.code),
        r.Get("point", out.point),
        r.Get("part", out.part),
        r.Get("wrong_point", out.wrong_point),
        r.Get("name", out.name),
        r.Get("description", out.description),
    });
}

}  // namespace dto
