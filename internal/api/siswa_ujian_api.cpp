/*
 * Lists exam attempts by filter and finishes or resets those named in an id list, each under a
 * 15-second limit. The two POST routes share DecodeIds, which answers a bare 400 for a list
 * without ids, so Finish and Reset are not called with nothing to do.
 */
#include "internal/api/siswa_ujian_api.hpp"

#include "container/container.hpp"
#include "domain/siswa_ujian.hpp"
#include "internal/api/query.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

void NewSiswaUjian(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;

    Route(app, g, "GET", "/api/v1/siswa-ujians", [s](web::Request& req, web::Response& res) {
        dto::QuerySiswaUjian q;
        q.page = QueryPage(req);
        // A missing and an empty status both become -1, which keeps "no status given" apart from
        // an explicit status=0.
        q.Status = req.Query("status").empty() ? -1 : QueryInt(req, "status", -1);
        q.GroupId = OneOrNone(req.Query("group_id"));
        q.JadwalId = req.Query("jadwal_id");
        q.Peserta = req.Query("peserta");
        // q is not used again, so its strings are moved rather than copied.
        Reply(res, s->SiswaUjianService->Index(req.Limit(seconds(15)), std::move(q)));
    });

    Route(app, g, "POST", "/api/v1/siswa-ujians-finish",
          [s](web::Request& req, web::Response& res) {
              if (auto ids = DecodeIds(req, res)) {
                  Reply(res, s->SiswaUjianService->Finish(req.Limit(seconds(15)), *ids));
              }
          });

    Route(app, g, "POST", "/api/v1/siswa-ujians-reset", [s](web::Request& req, web::Response& res) {
        if (auto ids = DecodeIds(req, res)) {
            Reply(res, s->SiswaUjianService->Reset(req.Limit(seconds(15)), *ids));
        }
    });
}

}  // namespace api
