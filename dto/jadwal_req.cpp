/*
 * Reads the schedule bodies from JSON. Each reader resets its target, refuses a value that is not
 * an object, then gathers the status of every field. The settings reader also takes a path,
 * because it runs on an object nested in the create body.
 */
#include "dto/jadwal_req.hpp"

#include "dto/req_read.hpp"

namespace dto {

domain::Status ReadJson(const boost::json::value& v, JadwalSetting& out, const std::string& path) {
    out = {};
    if (auto st = detail::ExpectObject(v, path); !st) {
        return st;
    }
    util::json::Reader r(v, path);
    return detail::First({
        r.Get("acak_opsi", out.acak_opsi),
        r.Get("acak_soal", out.acak_soal),
        r.Get("token", out.token),
        r.Get("allow_void", out.allow_void),
    });
}

domain::Status ReadJson(const boost::json::value& v, CreateJadwalReq& out) {
    // Drops values of an earlier use, id included; id is not read below, so a path id must be set
    // afterwards.
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    // An absent setting is no error: the null pointer gives Ok below and the four flags stay false
    // from the reset.
    const auto* setting = r.Find("setting");
    // The braced list is evaluated in full, left to right, before First runs, so later fields are
    // read even when an earlier one fails.
    return detail::First({
        r.Get("alias", out.alias),
        r.Get("participant", out.participant),
        r.Get("banksoal_id", out.banksoal_id),
        r.Get("event_id", out.event_id),
        r.Get("group_id", out.group_id),
        r.Get("lama", out.lama),
        r.Get("min_test", out.min_test),
        r.Get("transition_time", out.transition_time),
        setting == nullptr ? domain::Ok() : ReadJson(*setting, out.setting, r.PathOf("setting")),
        r.Get("tanggal", out.tanggal),
        r.Get("view_result", out.view_result),
        r.Get("waktu", out.waktu),
        r.Get("mulai_sesi", out.mulai_sesi),
        r.Get("inquiry_key", out.inquiry_key),
    });
}

domain::Status ReadJson(const boost::json::value& v, DuplicateJadwalReq& out) {
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    return detail::First({r.Get("id", out.id), r.Get("inquiry_key", out.inquiry_key)});
}

}  // namespace dto
