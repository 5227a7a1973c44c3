/*
 * Reads the group bodies from JSON: each reader resets its target, insists on an object, then
 * collects one status per field.
 */
#include "dto/group_req.hpp"

#include "dto/req_read.hpp"

namespace dto {

domain::Status ReadJson(const boost::json::value& v, GroupReq& out) {
    // id is cleared here and not read below, so the path id must be set afterwards.
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    return detail::First({
        r.Get("name", out.name),
        r.Get("parent_id", out.parent_id),
        r.Get("children", out.children),
    });
}

domain::Status ReadJson(const boost::json::value& v, CreateGroupMemberReq& out) {
    // Puts no_ujian back to nullopt, the state its "required" rule refuses.
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    return detail::First({r.Get("no_ujian", out.no_ujian), r.Get("group_id", out.group_id)});
}

}  // namespace dto
