#include "internal/api/info_feature_api.hpp"

#include "internal/api/reply.hpp"

namespace api {

void RegisterInfoFeatures(web::App& app, container::Service* s) {
    app.Add("GET", "/api/v1/info-features", {}, [s](web::Request& req, web::Response& res) {
        auto r = s->InfoFeatureService->Index(req.Limit(std::chrono::seconds(10)));
        if (!r) {
            Fail(res, r.error());
            return;
        }
        bj::object o;
        for (const auto& [code, url] : *r) {
            o[code] = url;
        }
        Ok(res, o);
    });
}

}  // namespace api
