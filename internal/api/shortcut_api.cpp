#include "internal/api/shortcut_api.hpp"

#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

namespace {

constexpr std::chrono::seconds kLimit{15};

domain::Result<dto::ShortcutRequest> ReadShortcut(const std::string& body) {
    auto v = util::json::Parse(body);
    if (!v) {
        return v.error();
    }
    dto::ShortcutRequest out;
    if (v->is_null()) {
        return out;
    }
    if (!v->is_object()) {
        return domain::Internal("expected an object");
    }
    util::json::Reader r(*v);
    for (auto [key, field] :
         {std::pair{"name", &out.name}, std::pair{"destination", &out.destination},
          std::pair{"icon64", &out.icon64}}) {
        if (auto st = r.Get(key, *field); !st) {
            return st.error();
        }
    }
    return out;
}

}  // namespace

void NewShortcut(web::App& app, container::Service* s, const middleware::Guards& g) {
    Route(app, g, "GET", "/api/v1/shortcuts", [s](web::Request& req, web::Response& res) {
        auto r = s->ShortcutService->Index(req.Limit(kLimit));
        if (!r) {
            Fail(res, r.error());
            return;
        }
        bj::array a;
        a.reserve(r->size());
        for (const auto& d : *r) {
            bj::object o;
            o["id"] = d.id;
            o["name"] = d.name;
            o["destination"] = d.destination;
            o["icon"] = d.icon;
            a.emplace_back(std::move(o));
        }
        Ok(res, a);
    });

    Route(app, g, "POST", "/api/v1/shortcuts", [s](web::Request& req, web::Response& res) {
        auto body = req.Body();
        auto in = body ? ReadShortcut(*body) : domain::Result<dto::ShortcutRequest>(body.error());
        if (!in) {
            // This route's unreadable body is a bare 422, not the usual 400.
            res.Status(422);
            return;
        }
        auto st = s->ShortcutService->Create(req.Limit(kLimit), *in);
        if (!st) {
            Fail(res, st.error());
            return;
        }
        Ok(res, "");
    });

    Route(app, g, "DELETE", "/api/v1/shortcuts/:id", [s](web::Request& req, web::Response& res) {
        auto st = s->ShortcutService->Delete(req.Limit(kLimit), req.Param("id"));
        if (!st) {
            Fail(res, st.error());
            return;
        }
        Ok(res, "");
    });
}

}  // namespace api
