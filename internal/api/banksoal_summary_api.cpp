/*
 * Registers the HTTP routes that list, show, generate and export question bank summaries, plus one
 * that generates a soal summary. Each handler turns query keys or the path id into arguments,
 * calls one service method under a time limit and passes its result to Reply. The limits differ
 * with the call: 15 seconds for the list and a single summary, 60 for the Excel export, 300 for
 * generation.
 */
#include "internal/api/banksoal_summary_api.hpp"

#include "container/container.hpp"
#include "domain/banksoal_summary.hpp"
#include "domain/soal_summary.hpp"
#include "internal/api/query.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

using std::chrono::seconds;

void NewBanksoalSummary(web::App& app, container::Service* s, const middleware::Guards& g) {
    // A reference to the container's member, not a copy. The handlers use it long after this
    // function has returned, so the container must outlive the routes.
    auto& svc = s->BanksoalSummaryService;

    Route(app, g, "GET", "/api/v1/banksoal-summary", [&svc](web::Request& req, web::Response& res) {
        dto::QueryBanksoal q;
        q.page = QueryPage(req, PageRule::kClamp);
        q.Code = req.Query("code");
        q.AuthorID = req.Query("authorId");
        q.MatpelID = req.Query("matpelId");
        Reply(res, svc->Index(req.Limit(seconds(15)), q));
    });

    Route(app, g, "GET", "/api/v1/banksoal-summary/:id",
          [&svc](web::Request& req, web::Response& res) {
              Reply(res, svc->Show(req.Limit(seconds(15)), req.Param("id")));
          });

    Route(app, g, "POST", "/api/v1/banksoal-summary/:id",
          [&svc](web::Request& req, web::Response& res) {
              Reply(res, svc->Generate(req.Limit(seconds(300)), req.Param("id")));
          });

    Route(app, g, "GET", "/api/v1/banksoal-summary/:id/excel",
          [&svc](web::Request& req, web::Response& res) {
              Reply(res, svc->Excel(req.Limit(seconds(60)), req.Param("id")));
          });
}

void NewSoalSummary(web::App& app, container::Service* s, const middleware::Guards& g) {
    auto& svc = s->SoalSummaryService;

    Route(app, g, "POST", "/api/v1/soal-summary/:id",
          [&svc](web::Request& req, web::Response& res) {
              Reply(res, svc->Generate(req.Limit(seconds(300)), req.Param("id")));
          });
}

}  // namespace api
