#include "internal/api/reply.hpp"

#include "dto/id_list.hpp"
#include "internal/util/hai/hai.hpp"

namespace api {

void Ok(web::Response& res) { Ok(res, std::string_view()); }

void FailWith(web::Response& res, int status, std::string_view message) {
    res.Json(status, util::json::Envelope("01", message, std::string_view()));
}

void Fail(web::Response& res, const domain::Error& err) {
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
    ctx.request_id = res.Get("X-Request-ID");
    hai::Error(ctx, "", err.message);
    FailWith(res, 500, "terjadi kesalahan pada server, kode permintaan: " + ctx.request_id);
}

void Invalid(web::Response& res, const dto::FieldMessage& fields) {
    res.Json(412, util::json::Envelope("12", domain::ErrValidation().message, fields));
}

void BadRequest(web::Response& res) { res.Status(400); }

void Reply(web::Response& res, const domain::Status& st) {
    if (!st) {
        Fail(res, st.error());
        return;
    }
    Ok(res);
}

std::optional<std::vector<std::string>> DecodeIds(const web::Request& req, web::Response& res) {
    auto in = Decode<dto::IdListReq>(req, res);
    if (!in) {
        return std::nullopt;
    }
    if (in->id.empty()) {
        BadRequest(res);
        return std::nullopt;
    }
    return std::move(in->id);
}

std::optional<FormUpload> FormFile(web::Request& req, web::Response& res, std::string_view field) {
    auto form = req.Multipart();
    if (!form) {
        form.error().Is(domain::Error::Kind::kBadRequest) ? BadRequest(res)
                                                          : Fail(res, form.error());
        return std::nullopt;
    }
    const web::MultipartFile* file = form->File(field);
    if (file == nullptr) {
        BadRequest(res);
        return std::nullopt;
    }
    web::MultipartFile copy = *file;
    return FormUpload{std::move(*form), std::move(copy)};
}

}  // namespace api
