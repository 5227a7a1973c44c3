#include "internal/api/reply.hpp"

namespace api {

std::string Envelope(const char* code, std::string_view message, const bj::value& data) {
    bj::object o;
    o["code"] = code;
    o["timestamp"] = web::NowRFC3339();
    o["message"] = message;
    o["data"] = data;
    return util::json::Write(o);
}

void Ok(web::Response& res, const bj::value& data) { res.Json(200, Envelope("00", "success", data)); }

void FailWith(web::Response& res, int status, std::string_view message) {
    res.Json(status, Envelope("01", message, bj::value("")));
}

void Fail(web::Response& res, const domain::Error& err) { FailWith(res, 500, err.message); }

void Invalid(web::Response& res, const bj::value& field_messages) {
    res.Json(412, Envelope("12", domain::ErrValidation().message, field_messages));
}

void BadRequest(web::Response& res) { res.Status(400); }

}  // namespace api
