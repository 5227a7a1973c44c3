/*
 * Reads a school subject's body from a JSON object, gathering one status per field.
 */
#include "dto/matpel_req.hpp"

#include "dto/req_read.hpp"

namespace dto {

domain::Status ReadJson(const boost::json::value& v, MatpelReq& out) {
    // Clears id and puts both lists back to nullopt, so nothing of an earlier subject remains.
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    return detail::First({
        r.Get("kode", out.kode),
        r.Get("name", out.name),
        r.Get("agama_id", out.agama_id),
        r.Get("jurusans", out.jurusans),
        r.Get("correctors", out.correctors),
    });
}

}  // namespace dto
