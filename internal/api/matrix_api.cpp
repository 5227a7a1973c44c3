#include "internal/api/matrix_api.hpp"

#include "internal/api/reply.hpp"

namespace api {

void RegisterMatrix(web::App& app, container::Service* s) {
    app.Add("GET", "/api/v1/matrix", {}, [s](web::Request& req, web::Response& res) {
        auto r = s->MatrixService->Index(req.Limit(std::chrono::seconds(15)));
        if (!r) {
            Fail(res, r.error());
            return;
        }
        bj::object d;
        d["server_time"] = r->server_time;
        d["server_host"] = r->server_host;
        d["zux_version"] = r->zux_version;
        Ok(res, d);
    });
}

}  // namespace api
