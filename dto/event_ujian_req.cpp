/*
 * Fills an exam event body from a JSON object.
 */
#include "dto/event_ujian_req.hpp"

#include "dto/req_read.hpp"

namespace dto {

domain::Status ReadJson(const boost::json::value& v, EventUjianReq& out) {
    // This also clears id, so a path id must be set after the call.
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    return r.Get("name", out.name);
}

}  // namespace dto
