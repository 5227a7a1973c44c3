/*
 * Registers the routes for listing, editing, locking, copying, moving and restoring banksoals and
 * their supports. Handlers share one pattern: read the path, query or body, refuse bad input
 * early, then call the one service and let Reply write its result. Ordinary calls get 15 seconds,
 * while paste, transfer and restore get 300. Handlers keep no state between requests; they share
 * only the service reference.
 */
#include "internal/api/banksoal_api.hpp"

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "internal/api/query.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

void NewBanksoal(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;
    // Captured by reference in every handler below, so it refers to the container's own member and
    // not to a local; the container must stay alive as long as requests can arrive.
    auto& banks = s->BanksoalService;

    Route(app, g, "GET", "/api/v1/banksoals-select",
          [&banks](web::Request& req, web::Response& res) {
              Reply(res, banks->Select(req.Limit(seconds(15))));
          });

    Route(app, g, "GET", "/api/v1/banksoals", [&banks](web::Request& req, web::Response& res) {
        dto::QueryBanksoal q;
        // Paging and the three filters all come from the query string; the filters are passed on
        // as read, leaving it to the service to treat a filter that was not given.
        q.page = QueryPage(req);
        q.Code = req.Query("code");
        q.AuthorID = req.Query("authorId");
        q.MatpelID = req.Query("matpelId");
        Reply(res, banks->Index(req.Limit(seconds(15)), q));
    });

    Route(app, g, "POST", "/api/v1/banksoals", [&banks](web::Request& req, web::Response& res) {
        // The rules are checked as part of decoding, so Save sees only a body that passed them.
        // When nothing comes back the handler writes nothing more, since Decode was given res to
        // answer with.
        if (auto in = Decode<dto::BanksoalCreateReq>(req, res, dto::kBanksoalCreateReqRules)) {
            Reply(res, banks->Save(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "PUT", "/api/v1/banksoals/:id", [&banks](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::BanksoalCreateReq>(req, res, dto::kBanksoalCreateReqRules)) {
            // The id is assigned after decoding so that the path decides which banksoal is
            // updated, even if the body carries another id.
            in->id = req.Param("id");
            Reply(res, banks->Update(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "DELETE", "/api/v1/banksoals/:id",
          [&banks](web::Request& req, web::Response& res) {
              std::string id = req.Param("id");
              // An empty id is refused here, before the service is asked to delete anything.
              if (id.empty()) {
                  BadRequest(res);
                  return;
              }
              Reply(res, banks->Delete(req.Limit(seconds(15)), id));
          });

    Route(app, g, "POST", "/api/v1/banksoals/:id/locked",
          [&banks](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::BaksoalLockReq>(req, res, dto::kBaksoalLockReqRules)) {
                  // As in the update, the path's id replaces any id from the body. Locking and
                  // unlocking share the same request type and rules and differ only in the service
                  // method called.
                  in->id = req.Param("id");
                  Reply(res, banks->Locked(req.Limit(seconds(15)), *in));
              }
          });

    Route(app, g, "POST", "/api/v1/banksoals/:id/unlocked",
          [&banks](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::BaksoalLockReq>(req, res, dto::kBaksoalLockReqRules)) {
                  in->id = req.Param("id");
                  Reply(res, banks->Unlocked(req.Limit(seconds(15)), *in));
              }
          });

    Route(app, g, "GET", "/api/v1/banksoals/:id", [&banks](web::Request& req, web::Response& res) {
        Reply(res, banks->Show(req.Limit(seconds(15)), req.Param("id")));
    });

    Route(app, g, "GET", "/api/v1/banksoals/:id/preview",
          [&banks](web::Request& req, web::Response& res) {
              Reply(res, banks->Preview(req.Limit(seconds(15)), req.Param("id")));
          });

    Route(app, g, "POST", "/api/v1/banksoals/:id/supports",
          [&banks](web::Request& req, web::Response& res) {
              auto in = Decode<dto::BanksoalSupportData>(req, res);
              if (!in) {
                  return;
              }
              // The length is checked by hand because this Decode call is given no rules. A value
              // of exactly kSupportValueMax passes; one more is refused with a message under
              // "value", the same field name the client sent.
              if (in->value.size() > dto::kSupportValueMax) {
                  Invalid(res, {{"value", {util::ValidateTranslate("max", "", "Value")}}});
                  return;
              }
              // The banksoal comes from the path and the support from the body. Answer::kSupports
              // selects the form of the reply, where most handlers here use the default.
              Reply(res, banks->AddSupport(req.Limit(seconds(15)), req.Param("id"), *in),
                    Answer::kSupports);
          });

    Route(app, g, "DELETE", "/api/v1/banksoals/:id/supports/:code",
          [&banks](web::Request& req, web::Response& res) {
              // Both path parameters are needed: id picks the banksoal, code the support within
              // it.
              Reply(res, banks->DeleteSupport(req.Limit(seconds(15)), req.Param("id"),
                                              req.Param("code")));
          });

    Route(app, g, "POST", "/api/v1/banksoals/:id/duplicate",
          [&banks](web::Request& req, web::Response& res) {
              std::string id = req.Param("id");
              if (id.empty()) {
                  BadRequest(res);
                  return;
              }
              Reply(res, banks->Duplicate(req.Limit(seconds(15)), id));
          });

    Route(app, g, "POST", "/api/v1/banksoals-paste",
          [&banks](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::BanksoalPasteReq>(req, res)) {
                  // Paste gets 300 seconds in place of the usual 15; a shorter limit could cut off
                  // a large copy.
                  Reply(res, banks->Paste(req.Limit(seconds(300)), *in));
              }
          });

    Route(app, g, "POST", "/api/v1/banksoals-transfer",
          [&banks](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::BanksoalTransfer>(req, res)) {
                  Reply(res, banks->Transfer(req.Limit(seconds(300)), *in));
              }
          });

    Route(app, g, "GET", "/api/v1/banksoals/:id/backup",
          [&banks](web::Request& req, web::Response& res) {
              std::string id = req.Param("id");
              if (id.empty()) {
                  BadRequest(res);
                  return;
              }
              Reply(res, banks->Backup(req.Limit(seconds(15)), id));
          });

    // The archive arrives streamed into a private temporary file.
    Route(
        app, g, "POST", "/api/v1/banksoals-restore",
        [&banks](web::Request& req, web::Response& res) {
            if (auto up = FormFile(req, res, "master")) {
                // Only the path of the temporary file is handed over, so Restore must be done with
                // it before the handler returns and up goes away.
                Reply(res, banks->Restore(req.Limit(seconds(300)), up->file.path));
            }
        },
        web::BodyClass::kRestore);
}

}  // namespace api
