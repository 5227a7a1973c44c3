/*
 * Binds the routes a participant's attempt uses: reading the paper, and sending an answer, a doubt
 * mark or an upload. The three POST handlers decode a body and pass its id with one value to
 * JawabanPesertaService; a body that does not decode ends the handler before the service is
 * called.
 */
#include "internal/api/jawaban_peserta_api.hpp"

#include "container/container.hpp"
#include "domain/jawaban_peserta.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

void NewJawabanPeserta(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;
    // A reference to the container's member, shared by the handlers and the urgency test below,
    // which all outlive this call.
    auto& svc = s->JawabanPesertaService;

    Route(app, g, "GET", "/api/v1/ujian-peserta/delta",
          [&svc](web::Request& req, web::Response& res) {
              // With kDelta a kUjianNotFound error is answered with status 400 and code "17";
              // without it, Fail would give 500 and code "01".
              Reply(res, svc->Index(req.Limit(seconds(15))), Answer::kDelta);
          });
    // A paper read of an attempt whose time is over finishes it: work that
    // must be done whatever the load, which turning it away only delays.
    app.MarkUrgent("GET", "/api/v1/ujian-peserta/delta",
                   [&svc](const web::Request& req) { return svc->TimeOver(req.ctx); });

    Route(app, g, "POST", "/api/v1/ujian-peserta/submit",
          [&svc](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::JawabanSubmit>(req, res)) {
                  Reply(res, svc->Store(req.Limit(seconds(15)), in->id, in->jawab));
              }
          });

    Route(app, g, "POST", "/api/v1/ujian-peserta/ragu",
          [&svc](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::RaguReq>(req, res)) {
                  Reply(res, svc->Doubt(req.Limit(seconds(15)), in->id, in->ragu));
              }
          });

    Route(app, g, "POST", "/api/v1/ujian-peserta/upload",
          [&svc](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::UploadAnswerReq>(req, res)) {
                  // The base64 text is handed over undecoded.
                  Reply(res, svc->Upload(req.Limit(seconds(15)), in->id, in->base64));
              }
          });
}

}  // namespace api
