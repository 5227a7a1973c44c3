/*
 * Registers the routes that issue, check and revoke a peserta token. Issuing and revoking decode a
 * JSON body and hand it to one service under a 30-second limit; checking calls no service and
 * echoes what is already in the request context.
 */
#include "internal/api/auth_peserta_api.hpp"

#include "container/container.hpp"
#include "domain/auth.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

void NewAuthPeserta(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;
    auto& auth = s->AuthPesertaService;

    Route(app, g, "POST", "/api/v1/token-peserta/generate",
          [&auth](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::AuthPesertaReq>(req, res)) {
                  // Set after decoding, so the header wins over anything the body put in this
                  // field.
                  in->UserAgent = req.Header("User-Agent");
                  Reply(res, auth->Authenticate(req.Limit(seconds(30)), *in),
                        Answer::kPesertaLogin);
              }
          });

    // The handler dereferences ctx.peserta without a test, so it must be filled before the handler
    // runs.
    Route(app, g, "GET", "/api/v1/token-peserta/validate",
          [](web::Request& req, web::Response& res) { Ok(res, *req.ctx.peserta); });

    Route(app, g, "POST", "/api/v1/token-peserta/revoke",
          [&auth](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::RevokePesertaReq>(req, res)) {
                  // The token to revoke is named by the body's code, not taken from the
                  // Authorization header.
                  Reply(res, auth->RevokeToken(req.Limit(seconds(30)), in->code));
              }
          });
}

}  // namespace api
