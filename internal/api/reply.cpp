/*
 * Turns service results and request failures into HTTP answers. Reply sends success to Ok and an
 * error to Fail, which first looks in a table for an answer particular to the route and then falls
 * back to the general ones. DecodeIds and FormFile write the failure answer themselves and return
 * an empty optional, so their callers must then leave the response alone.
 */
#include "internal/api/reply.hpp"

#include "dto/id_list.hpp"
#include "internal/util/hai/hai.hpp"

namespace api {

void Ok(web::Response& res) { Ok(res, std::string_view()); }

void FailWith(web::Response& res, int status, std::string_view message) {
    res.Json(status, util::json::Envelope("01", message, std::string_view()));
}

namespace {

using K = domain::Error::Kind;

// Rows are searched from the top and the first match wins. A row without a kind matches every
// error of its route, an empty code means a bare status, and a row with a field is answered as a
// validation error.
constexpr SpecialAnswer kSpecial[] = {
    {Answer::kLogin, K::kUserNotFound, 400, "01"},
    {Answer::kPesertaLogin, K::kPesertaAuthFailed, 400, "01"},
    {Answer::kDelta, K::kUjianNotFound, 400, "17"},
    {Answer::kReaderWords, K::kBadRequest, 400, "01"},
    {Answer::kSoalCreate, K::kBadRequest, 400, "01"},
    {Answer::kSoalCreate, K::kBanksoalNotFound, 400, "01"},
    {Answer::kSupports, K::kValidation, 412, "12", "supports", "Supports"},
    {Answer::kBare422, K::kBadRequest, 422, ""},
    {Answer::kBare500, std::nullopt, 500, ""},
};

// False when the route has no answer of its own for this kind.
bool Answered(web::Response& res, Answer route, K kind, std::string_view message) {
    for (const auto& s : kSpecial) {
        if (s.route != route || (s.kind && *s.kind != kind)) {
            continue;
        }
        // Tested before the code, as such a row has both; Invalid writes the 412 and "12" itself.
        if (!s.field.empty()) {
            dto::FieldMessage fm;
            fm[std::string(s.field)] = {util::ValidateTranslate("max", "", s.label)};
            Invalid(res, fm);
        } else if (s.code.empty()) {
            res.Status(s.status);
        } else {
            res.Json(s.status, util::json::Envelope(s.code, message, std::string_view()));
        }
        return true;
    }
    return false;
}

}  // namespace

std::span<const SpecialAnswer> SpecialAnswers() { return kSpecial; }

void Unreadable(web::Response& res, const domain::Error& err, Answer route) {
    // The kind is fixed to kBadRequest whatever err holds, so only rows for that kind, or for
    // every kind, can match.
    if (!Answered(res, route, K::kBadRequest, err.message)) {
        BadRequest(res);
    }
}

void Fail(web::Response& res, const domain::Error& err, Answer route) {
    // Must come first: a route with kBare500 gets its bare status for every kind, including those
    // handled below.
    if (Answered(res, route, err.kind, err.message)) {
        return;
    }
    if (err.Is(domain::Error::Kind::kUnstorable)) {
        BadRequest(res);
        return;
    }
    if (!err.Is(domain::Error::Kind::kSystem)) {
        FailWith(res, 500, err.message);
        return;
    }
    // The driver's or the system's own words stay in the log, under the
    // request id the client is given to quote.
    base::Ctx ctx;
    // Fail is given no request context, so the id is read back from the response header, which has
    // to be set by then.
    ctx.request_id = res.Get("X-Request-ID");
    hai::Error(ctx, "", err.message);
    FailWith(res, 500, domain::ErrServerFault(ctx.request_id).message);
}

void Invalid(web::Response& res, const dto::FieldMessage& fields) {
    res.Json(412, util::json::Envelope("12", domain::ErrValidation().message, fields));
}

void BadRequest(web::Response& res) { res.Status(400); }

void Reply(web::Response& res, const domain::Status& st, Answer route) {
    if (!st) {
        Fail(res, st.error(), route);
        return;
    }
    Ok(res);
}

std::optional<std::vector<std::string>> DecodeIds(const web::Request& req, web::Response& res) {
    auto in = Decode<dto::IdListReq>(req, res);
    if (!in) {
        return std::nullopt;
    }
    // An id list that decodes but is empty is refused here, so callers may rely on at least one
    // id.
    if (in->id.empty()) {
        BadRequest(res);
        return std::nullopt;
    }
    return std::move(in->id);
}

std::optional<FormUpload> FormFile(web::Request& req, web::Response& res, std::string_view field) {
    auto form = req.Multipart();
    if (!form) {
        // Only a malformed form is the client's bare 400; other errors, such as a system one, go
        // through Fail.
        form.error().Is(domain::Error::Kind::kBadRequest) ? BadRequest(res)
                                                          : Fail(res, form.error());
        return std::nullopt;
    }
    const web::MultipartFile* file = form->File(field);
    if (file == nullptr) {
        BadRequest(res);
        return std::nullopt;
    }
    // The pointer leads into the form, so the file is copied before the form is moved away. The
    // form travels along so that callers can still read its other fields.
    web::MultipartFile copy = *file;
    return FormUpload{std::move(*form), std::move(copy)};
}

}  // namespace api
