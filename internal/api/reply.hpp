#pragma once

// The response envelope every JSON answer shares, and the reply conventions
// of the handlers.

#include <string>

#include "domain/error.hpp"
#include "internal/http/web.hpp"
#include "internal/util/json.hpp"

namespace api {

namespace bj = boost::json;

// {"code","timestamp","message","data"} in that order.
std::string Envelope(const char* code, std::string_view message, const bj::value& data);

// 200, code "00", "success".
void Ok(web::Response& res, const bj::value& data);
// A failure envelope (code "01", data "") with the given status.
void FailWith(web::Response& res, int status, std::string_view message);
// The service error: 500 with its text; an expired call still reads as a
// failure of the service.
void Fail(web::Response& res, const domain::Error& err);
// 412, code "12", the validation text and the field messages.
void Invalid(web::Response& res, const bj::value& field_messages);
// The bare 400 of an unreadable body or a missing upload field.
void BadRequest(web::Response& res);

}  // namespace api
