#include "internal/api/user_api.hpp"

#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"
#include "internal/util/validator.hpp"

namespace api {

namespace {

using std::chrono::seconds;

// The body as a UserReq; false when it cannot be read (a bare 400).
bool ReadUserReq(const web::Request& req, dto::UserReq& out) {
    auto body = req.Body();
    if (!body) {
        return false;
    }
    auto v = util::json::Parse(*body);
    return v && dto::ReadJson(*v, out).has_value();
}

void Done(web::Response& res, const domain::Status& st) {
    if (!st) {
        Fail(res, st.error());
        return;
    }
    Ok(res, "");
}

}  // namespace

void NewUser(web::App& app, container::Service* s, const middleware::Guards& g) {
    Route(app, g, "GET", "/api/v1/users-select", [s](web::Request& req, web::Response& res) {
        auto out = s->UserService->Select(req.Limit(seconds(15)));
        if (!out) {
            Fail(res, out.error());
            return;
        }
        bj::array a;
        for (const auto& u : *out) {
            bj::object o;
            o["id"] = u.id;
            o["name"] = u.name;
            o["email"] = u.email;
            a.push_back(std::move(o));
        }
        Ok(res, a);
    });

    Route(app, g, "PUT", "/api/v1/users-me", [s](web::Request& req, web::Response& res) {
        dto::UserReq in;
        if (!ReadUserReq(req, in)) {
            BadRequest(res);
            return;
        }
        // The signed-in account and its role, whatever the body says.
        auto me = util::GetUserValueInterface(req.ctx);
        in.id = me.id;
        in.role = me.role;
        Done(res, s->UserService->Update(req.Limit(seconds(15)), in));
    });

    Route(app, g, "GET", "/api/v1/users", [s](web::Request& req, web::Response& res) {
        auto out = s->UserService->Index(req.Limit(seconds(15)));
        if (!out) {
            Fail(res, out.error());
            return;
        }
        bj::array a;
        for (const auto& u : *out) {
            bj::object o;
            o["id"] = u.id;
            o["name"] = u.name;
            o["email"] = u.email;
            o["role"] = u.role;
            o["created_at"] = u.created_at;
            a.push_back(std::move(o));
        }
        Ok(res, a);
    });

    Route(app, g, "POST", "/api/v1/users", [s](web::Request& req, web::Response& res) {
        dto::UserReq in;
        if (!ReadUserReq(req, in)) {
            BadRequest(res);
            return;
        }
        if (auto fm = util::ValidateCheck(in); !fm.empty()) {
            Invalid(res, dto::FieldMessageJson(fm));
            return;
        }
        Done(res, s->UserService->Store(req.Limit(seconds(15)), in));
    });

    Route(app, g, "DELETE", "/api/v1/users/:id", [s](web::Request& req, web::Response& res) {
        std::string id = req.Param("id");
        if (id.empty()) {
            BadRequest(res);
            return;
        }
        Done(res, s->UserService->Delete(req.Limit(seconds(15)), id));
    });

    Route(app, g, "POST", "/api/v1/users-delete", [s](web::Request& req, web::Response& res) {
        auto body = req.Body();
        if (!body) {
            BadRequest(res);
            return;
        }
        auto v = util::json::Parse(*body);
        if (!v || !(v->is_object() || v->is_null())) {
            BadRequest(res);
            return;
        }
        std::vector<std::string> ids;
        if (v->is_object() && !util::json::Reader(*v).Get("id", ids)) {
            BadRequest(res);
            return;
        }
        std::string joined;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            joined += (i > 0 ? "," : "") + ids[i];
        }
        Done(res, s->UserService->Delete(req.Limit(seconds(15)), joined));
    });

    Route(app, g, "PUT", "/api/v1/users/:id", [s](web::Request& req, web::Response& res) {
        std::string id = req.Param("id");
        if (id.empty()) {
            BadRequest(res);
            return;
        }
        dto::UserReq in;
        if (!ReadUserReq(req, in)) {
            BadRequest(res);
            return;
        }
        if (auto fm = util::ValidateCheck(in); !fm.empty()) {
            Invalid(res, dto::FieldMessageJson(fm));
            return;
        }
        in.id = id;
        Done(res, s->UserService->Update(req.Limit(seconds(15)), in));
    });

    Route(
        app, g, "POST", "/api/v1/users-master",
        [s](web::Request& req, web::Response& res) {
            auto form = req.Multipart();
            if (!form) {
                if (form.error().Is(domain::Error::Kind::kBadRequest)) {
                    BadRequest(res);
                } else {
                    Fail(res, form.error());
                }
                return;
            }
            const web::MultipartFile* file = form->File("master");
            if (file == nullptr) {
                BadRequest(res);
                return;
            }
            // The workbook holds clear-text passwords: the part is a private
            // (0600) file that goes with the request on every way out.
            Done(res, s->UserService->StoreFromExcel(req.Limit(seconds(60)), file->path));
        },
        web::BodyClass::kUpload);
}

}  // namespace api
