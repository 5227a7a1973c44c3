/*
 * Reads a major's body from a JSON object into a freshly reset request.
 */
#include "dto/jurusan_req.hpp"

#include "dto/req_read.hpp"

namespace dto {

domain::Status ReadJson(const boost::json::value& v, JurusanReq& out) {
    // Clears id too; a path id must be set after this.
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    return detail::First({r.Get("kode", out.kode), r.Get("name", out.name)});
}

}  // namespace dto
