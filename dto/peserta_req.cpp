/*
 * Reads the JSON body of participant create and edit into its record, refusing a body that is
 * neither an object nor null.
 */
#include "dto/peserta_req.hpp"

#include "dto/req_read.hpp"

namespace dto {

domain::Status ReadJson(const boost::json::value& v, CreatePesertaReq& out) {
    // The reset also clears id, which no read below fills, so a caller must set it after this
    // call.
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    return detail::First({
        r.Get("sesi", out.sesi),
        r.Get("no_ujian", out.no_ujian),
        r.Get("agama_id", out.agama_id),
        r.Get("jurusan_id", out.jurusan_id),
        r.Get("nama", out.nama),
        r.Get("password", out.password),
        r.Get("status", out.status),
        r.Get("block_reason", out.block_reason),
        r.Get("antiblock", out.antiblock),
        r.Get("ava", out.ava),
    });
}

}  // namespace dto
