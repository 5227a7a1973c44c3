/*
 * Fills a UserReq from JSON: it clears the record, id included, stops if ExpectObject fails, then
 * reads the four text members.
 */
#include "dto/user_req.hpp"

#include "dto/req_read.hpp"

namespace dto {

domain::Status ReadJson(const boost::json::value& v, UserReq& out) {
    out = {};
    if (auto st = detail::ExpectObject(v, ""); !st) {
        return st;
    }
    util::json::Reader r(v);
    return detail::First({
        r.Get("name", out.name),
        r.Get("email", out.email),
        r.Get("password", out.password),
        r.Get("role", out.role),
    });
}

}  // namespace dto
