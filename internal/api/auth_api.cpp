#include "internal/api/auth_api.hpp"

#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

namespace {
using std::chrono::seconds;
}

bj::value UserDataJson(const dto::UserData& u) {
    bj::object o;
    o["id"] = u.id;
    o["name"] = u.name;
    o["email"] = u.email;
    o["role"] = u.role;
    bj::object m;
    for (const auto& [k, v] : u.menus) {
        m[k] = v;
    }
    o["menus"] = std::move(m);
    return o;
}

void NewAuth(web::App& app, container::Service* s, const middleware::Guards& g) {
    Route(app, g, "GET", "/api/v1/token-browser/validate",
          [](web::Request&, web::Response& res) { res.Text(200, "OK"); });

    Route(app, g, "POST", "/api/v1/token/generate", [s](web::Request& req, web::Response& res) {
        // A JSON null reads as an empty request, like an empty object.
        auto body = util::json::Parse(req.body);
        if (!body || !(body->is_object() || body->is_null())) {
            BadRequest(res);
            return;
        }
        util::json::Reader rd(*body);
        dto::AuthReq in;
        if (!rd.Get("email", in.email) || !rd.Get("password", in.password)) {
            BadRequest(res);
            return;
        }
        auto out = s->AuthService->Authenticate(req.Limit(seconds(30)), in);
        if (!out) {
            if (out.error().Is(domain::Error::Kind::kUserNotFound)) {
                FailWith(res, 400, out.error().message);
            } else {
                Fail(res, out.error());
            }
            return;
        }
        bj::object d;
        d["token"] = out->token;
        d["user"] = UserDataJson(out->user);
        Ok(res, d);
    });

    Route(app, g, "GET", "/api/v1/token/validate", [](web::Request& req, web::Response& res) {
        Ok(res, UserDataJson(*req.ctx.user));
    });

    Route(app, g, "GET", "/api/v1/token/revoke", [s](web::Request& req, web::Response& res) {
        std::string token;
        middleware::ExtractToken(req.Header("Authorization"), token);
        auto st = s->AuthService->RevokeToken(req.ctx, token);
        if (!st) {
            Fail(res, st.error());
            return;
        }
        Ok(res, "");
    });
}

void NewMenu(web::App& app, container::Service* s, const middleware::Guards& g) {
    Route(app, g, "GET", "/api/v1/menus", [s](web::Request& req, web::Response& res) {
        auto out = s->MenuService->Index(req.Limit(seconds(15)));
        if (!out) {
            Fail(res, out.error());
            return;
        }
        bj::array a;
        for (const auto& m : *out) {
            bj::object o;
            o["code"] = m.code;
            o["title"] = m.title;
            a.push_back(std::move(o));
        }
        Ok(res, a);
    });
}

void NewRoleMenu(web::App& app, container::Service* s, const middleware::Guards& g) {
    Route(app, g, "GET", "/api/v1/role-menus", [s](web::Request& req, web::Response& res) {
        auto out = s->RoleMenuService->Index(req.Limit(seconds(15)));
        if (!out) {
            Fail(res, out.error());
            return;
        }
        bj::array a;
        for (const auto& rm : *out) {
            bj::object o;
            o["code"] = rm.code;
            bj::array menus;
            for (const auto& m : rm.menus) {
                menus.emplace_back(m);
            }
            o["menus"] = std::move(menus);
            a.push_back(std::move(o));
        }
        Ok(res, a);
    });

    Route(app, g, "POST", "/api/v1/role-menus", [s](web::Request& req, web::Response& res) {
        auto body = util::json::Parse(req.body);
        if (!body || !(body->is_object() || body->is_null())) {
            BadRequest(res);
            return;
        }
        util::json::Reader rd(*body);
        dto::RoleMenuData in;
        if (!rd.Get("code", in.code) || !rd.Get("menus", in.menus)) {
            BadRequest(res);
            return;
        }
        auto st = s->RoleMenuService->Store(req.Limit(seconds(15)), in);
        if (!st) {
            Fail(res, st.error());
            return;
        }
        Ok(res, "");
    });
}

}  // namespace api
