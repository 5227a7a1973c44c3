/*
 * Turns the JSON body of question generation into its record and reports the first read that
 * fails.
 */
#include "dto/prompt_req.hpp"

#include "dto/req_read.hpp"

namespace dto {

domain::Status ReadJson(const boost::json::value& v, GenerateSoalReq& out) {
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    // The braced list runs left to right, so an error in question_type wins over one in topic.
    return detail::First({
        r.Get("question_type", out.question_type),
        r.Get("topic", out.topic),
        r.Get("level", out.level),
        r.Get("total", out.total),
        r.Get("banksoal_id", out.banksoal_id),
    });
}

}  // namespace dto
