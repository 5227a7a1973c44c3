/*
 * Serves packaged settings, settings by code and the settings update, each under the same 5-second
 * limit. Both reads need the pc query value and answer a bare 400 without it, before the service
 * is called.
 */
#include "internal/api/setting_api.hpp"

#include "container/container.hpp"
#include "domain/setting.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"
#include "internal/util/strings.hpp"

namespace api {

namespace {

constexpr std::chrono::seconds kLimit{5};

}  // namespace

void NewSetting(web::App& app,
                container::Service* s,
                const config::Config* c,
                const middleware::Guards& g) {
    // Packages are read from the settings cache only.
    Route(
        app, g, "GET", "/api/v1/settings",
        [s, c](web::Request& req, web::Response& res) {
            std::string pc = req.Query("pc");
            if (pc.empty()) {
                BadRequest(res);
                return;
            }
            auto r = s->SettingService->PackagedSetting(req.Limit(kLimit), pc);
            // Only a successful exam-site package gets the header, and only while the config
            // allows it; errors are never marked cacheable. With max-age=60 a client may go on
            // showing an old setting for up to a minute. The config is read on each request, so *c
            // must outlive the routes.
            if (r && pc == domain::kExamSitePackage && c->Server.ServerCacheInExam) {
                res.Set("Cache-Control", "max-age=60");
            }
            Reply(res, r);
        },
        web::BodyClass::kJson, web::Work::kMemory);

    Route(app, g, "GET", "/api/v1/settings/codes", [s](web::Request& req, web::Response& res) {
        std::string pc = req.Query("pc");
        if (pc.empty()) {
            BadRequest(res);
            return;
        }
        Reply(res, s->SettingService->Show(req.Limit(kLimit), util::SplitComma(pc)));
    });

    Route(app, g, "PATCH", "/api/v1/settings", [s](web::Request& req, web::Response& res) {
        // The body is a list of settings, not a single record; a JSON null reads as an empty list
        // and still reaches Update.
        if (auto list = Decode<std::vector<dto::SettingData>>(req, res)) {
            Reply(res, s->SettingService->Update(req.Limit(kLimit), *list));
        }
    });
}

}  // namespace api
