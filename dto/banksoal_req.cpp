/*
 * Fills the bank request records from parsed JSON. Each reader resets its record, insists on an
 * object and then reads the fields by key; the rule tables are not consulted here.
 */
#include "dto/banksoal_req.hpp"

#include "dto/req_read.hpp"

namespace dto {

domain::Status ReadJson(const boost::json::value& v, BanksoalCreateReq& out) {
    // The reset clears id too, and no key below fills it, so the id from the path has to be set
    // after this call.
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    // An absent counter is no error and stays as the reset left it.
    auto counter = [&](std::string_view key, TipeSoalCounter& c) {
        const auto* p = r.Find(key);
        return p == nullptr ? domain::Ok() : ReadJson(*p, c, r.PathOf(key));
    };
    return detail::First({
        r.Get("kode_banksoal", out.kode_banksoal),
        r.Get("matpel_id", out.matpel_id),
        r.Get("competence_id", out.competence_id),
        r.Get("sequence_type", out.sequence_type),
        counter("jumlah", out.jumlah),
        counter("persen", out.persen),
    });
}

domain::Status ReadJson(const boost::json::value& v, BaksoalLockReq& out) {
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    return r.Get("secret", out.secret);
}

// path is where the entry sits in a larger body, so that errors can name it.
domain::Status ReadJson(const boost::json::value& v,
                        BanksoalSupportData& out,
                        const std::string& path) {
    out = {};
    if (auto st = detail::ExpectObject(v, path); !st) {
        return st;
    }
    util::json::Reader r(v, path);
    return detail::First({
        r.Get("code", out.code),
        r.Get("type", out.type),
        r.Get("name", out.name),
        r.Get("value", out.value),
    });
}

}  // namespace dto
