#pragma once

// How handlers read requests and answer: one envelope for every JSON reply,
// one mapping from service errors to statuses.

#include <optional>
#include <span>
#include <string_view>

#include "domain/error.hpp"
#include "dto/field_message.hpp"
#include "internal/api/indexed_text.hpp"
#include "internal/base/fiber.hpp"
#include "internal/http/web.hpp"
#include "internal/util/record.hpp"
#include "internal/util/validator.hpp"

namespace api {

// 200, code "00", "success", with the data written straight from the record.
template <typename T>
void Ok(web::Response& res, const T& data) {
    res.Json(200, util::json::Envelope("00", "success", data));
}
// The same with data "".
void Ok(web::Response& res);
// A failure envelope (code "01", data "") with the given status.
void FailWith(web::Response& res, int status, std::string_view message);

// The routes that answer some errors their own way; each names its answers in
// the one table of reply.cpp, beside the usual ones.
enum class Answer {
    kUsual,
    kLogin,         // staff sign-in: an unknown user is a 400
    kPesertaLogin,  // participant sign-in: a failed check is a 400
    kDelta,         // the running paper: no exam is a 400 with code "17"
    kReaderWords,   // an unreadable body is a 400 with the reader's words
    kSoalCreate,    // as kReaderWords, and an unknown bank is a 400
    kSupports,      // a supports list grown too large is a 412 on "supports"
    kBare422,       // an unreadable body is a bare 422
    kBare500,       // any failure is a bare 500 (the focus-loss counter's steps)
};

// A route's own answer to a kind of failure, instead of the usual one.
struct SpecialAnswer {
    Answer route;
    std::optional<domain::Error::Kind> kind;  // none: every kind
    int status;
    std::string_view code;        // empty: a bare status
    std::string_view field = {};  // a field message of the max rule, under this label
    std::string_view label = {};
};
// Every route's own answers, the one table Fail and Unreadable follow.
std::span<const SpecialAnswer> SpecialAnswers();

// The service error: 500 with its text; an expired call still reads as a
// failure of the service. A value the request brought that the database
// cannot store is the caller's fault: a bare 400. The route's own answers
// come first.
void Fail(web::Response& res, const domain::Error& err, Answer route = Answer::kUsual);
// A body that cannot be read: a bare 400 unless the route answers it its own
// way.
void Unreadable(web::Response& res, const domain::Error& err, Answer route);
// 412, code "12", the validation text and the field messages.
void Invalid(web::Response& res, const dto::FieldMessage& fields);
// The bare 400 of an unreadable body or a missing upload field.
void BadRequest(web::Response& res);

template <typename T>
void Reply(web::Response& res, const domain::Result<T>& r, Answer route = Answer::kUsual) {
    if (!r) {
        Fail(res, r.error(), route);
        return;
    }
    Ok(res, *r);
}
void Reply(web::Response& res, const domain::Status& st, Answer route = Answer::kUsual);

// The checks of a body read as T: a 412 when the rules fail. A text too long
// for its indexed column fails like a rule where the route validates, else it
// is a bare 400. False once answered.
template <typename T>
bool Checked(const T& in, web::Response& res, std::span<const util::Rule> rules) {
    if constexpr (util::json::kDescribed<T>) {
        dto::FieldMessage fm;
        if (!rules.empty()) {
            fm = util::ValidateCheck(in, rules);
        }
        util::CheckSizes(in, kIndexedTexts<T>, fm);
        if (!fm.empty()) {
            rules.empty() ? BadRequest(res) : Invalid(res, fm);
            return false;
        }
    }
    return true;
}

inline constexpr std::size_t kLargeBody = 256 * 1024;

// The body as T: Unreadable when it cannot be read (JSON null reads as the
// empty record), then Checked; nullopt once answered.
template <typename T>
std::optional<T> Decode(const web::Request& req,
                        web::Response& res,
                        std::span<const util::Rule> rules = {},
                        Answer route = Answer::kUsual) {
    auto decode = [&]() -> std::optional<T> {
        auto body = req.Body();
        if (!body) {
            Unreadable(res, body.error(), route);
            return std::nullopt;
        }
        T out{};
        if (auto st = util::json::Read(*body, out); !st) {
            Unreadable(res, st.error(), route);
            return std::nullopt;
        }
        if (!Checked(out, res, rules)) {
            return std::nullopt;
        }
        return out;
    };
    // A body of some hundreds of KiB (data-URI images, long texts) takes
    // milliseconds to read and check: from a fiber that is done on the pool.
    if (req.body.size() >= kLargeBody || !req.body_file.empty()) {
        return base::Blocking(decode);
    }
    return decode();
}

// The ids of an id-list body; a bare 400 when it holds none; nullopt once
// answered.
std::optional<std::vector<std::string>> DecodeIds(const web::Request& req, web::Response& res);

// An upload form and the file of one of its fields, already a private
// temporary file that goes with the request.
struct FormUpload {
    web::MultipartForm form;
    web::MultipartFile file;
};
// A bare 400 when the field holds no file, the error when the form cannot be
// read; nullopt once answered.
std::optional<FormUpload> FormFile(web::Request& req, web::Response& res, std::string_view field);

}  // namespace api
