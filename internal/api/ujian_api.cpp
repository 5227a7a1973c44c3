#include "internal/api/ujian_api.hpp"

#include "container/container.hpp"
#include "domain/ujian_peserta.hpp"
#include "internal/api/reply.hpp"

namespace api {

void NewUjian(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;
    auto& list = s->JadwalPesertaService;
    auto& ujian = s->SiswaUjianPesertaService;

    Route(app, g, "GET", "/api/v1/ujian-peserta/jadwal",
          [&list](web::Request& req, web::Response& res) {
              Reply(res, list->Index(req.Limit(seconds(15))));
          });
    Route(app, g, "POST", "/api/v1/ujian-peserta/enroll",
          [&ujian](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::EnrollReq>(req, res)) {
                  Reply(res, ujian->Store(req.Limit(seconds(15)), *in));
              }
          });
    Route(app, g, "GET", "/api/v1/ujian-peserta/inquiry",
          [&ujian](web::Request& req, web::Response& res) {
              Reply(res, ujian->Index(req.Limit(seconds(15))));
          });
    Route(app, g, "GET", "/api/v1/ujian-peserta/start",
          [&ujian](web::Request& req, web::Response& res) {
              Reply(res, ujian->Start(req.Limit(seconds(15))));
          });
    // The paper read, answer and doubt routes (delta, submit, ragu) come here
    // with the answer sheet work.
    Route(app, g, "POST", "/api/v1/ujian-peserta/finish",
          [&ujian](web::Request& req, web::Response& res) {
              Reply(res, ujian->Finish(req.Limit(seconds(15))));
          });
    // A finish goes ahead of fresh requests when the database is behind:
    // it ends an attempt whose time is over, which a retry only delays.
    app.MarkUrgent("POST", "/api/v1/ujian-peserta/finish");
    // The participant's results (result) come here with the results work.
    Route(app, g, "POST", "/api/v1/ujian-peserta/next-part",
          [&ujian](web::Request& req, web::Response& res) {
              Reply(res, ujian->NextPart(req.Limit(seconds(15))));
          });
    Route(app, g, "POST", "/api/v1/ujian-peserta/release-transition",
          [&ujian](web::Request& req, web::Response& res) {
              Reply(res, ujian->ReleaseTransition(req.Limit(seconds(15))));
          });
    // The image answer route (upload) comes here with the answer sheet work.
}

}  // namespace api
