#include "internal/api/setting_api.hpp"

#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

namespace {

constexpr std::chrono::seconds kLimit{5};
constexpr std::string_view kExamSitePackage = "or1F6hqi-exam-site";

bj::array ToJson(const std::vector<dto::SettingData>& list) {
    bj::array a;
    a.reserve(list.size());
    for (const auto& s : list) {
        bj::object o;
        o["code"] = s.code;
        o["value"] = s.value;
        a.emplace_back(std::move(o));
    }
    return a;
}

std::vector<std::string> SplitComma(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        auto hit = text.find(',', pos);
        out.push_back(text.substr(pos, hit == std::string::npos ? std::string::npos : hit - pos));
        if (hit == std::string::npos) {
            return out;
        }
        pos = hit + 1;
    }
}

// A JSON list of {code, value}; null reads as no entries.
domain::Result<std::vector<dto::SettingData>> ReadSettings(const std::string& body) {
    auto v = util::json::Parse(body);
    if (!v) {
        return v.error();
    }
    std::vector<dto::SettingData> out;
    if (v->is_null()) {
        return out;
    }
    if (!v->is_array()) {
        return domain::Internal("expected a list");
    }
    for (const auto& item : v->as_array()) {
        dto::SettingData s;
        if (!item.is_null()) {
            if (!item.is_object()) {
                return domain::Internal("expected an object");
            }
            util::json::Reader r(item);
            if (auto st = r.Get("code", s.code); !st) {
                return st.error();
            }
            if (auto st = r.Get("value", s.value); !st) {
                return st.error();
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

void NewSetting(web::App& app,
                container::Service* s,
                const config::Config* c,
                const middleware::Guards& g) {
    Route(app, g, "GET", "/api/v1/settings", [s, c](web::Request& req, web::Response& res) {
        std::string pc = req.Query("pc");
        if (pc.empty()) {
            BadRequest(res);
            return;
        }
        auto r = s->SettingService->PackagedSetting(req.Limit(kLimit), pc);
        if (!r) {
            Fail(res, r.error());
            return;
        }
        if (pc == kExamSitePackage && c->Server.ServerCacheInExam) {
            res.Set("Cache-Control", "max-age=60");
        }
        Ok(res, ToJson(*r));
    });

    Route(app, g, "GET", "/api/v1/settings/codes", [s](web::Request& req, web::Response& res) {
        std::string pc = req.Query("pc");
        if (pc.empty()) {
            BadRequest(res);
            return;
        }
        auto r = s->SettingService->Show(req.Limit(kLimit), SplitComma(pc));
        if (!r) {
            Fail(res, r.error());
            return;
        }
        Ok(res, ToJson(*r));
    });

    Route(app, g, "PATCH", "/api/v1/settings", [s](web::Request& req, web::Response& res) {
        auto body = req.Body();
        if (!body) {
            BadRequest(res);
            return;
        }
        auto list = ReadSettings(*body);
        if (!list) {
            BadRequest(res);
            return;
        }
        auto st = s->SettingService->Update(req.Limit(kLimit), *list);
        if (!st) {
            Fail(res, st.error());
            return;
        }
        Ok(res, bj::value(""));
    });
}

}  // namespace api
