/*
 * Registers the routes for evaluating answers: listing, scoring by hand, an AI check and the
 * import of answer papers as an archive or by code. Input is checked here first, and the service
 * is called only if it passes. Ordinary calls get 30 seconds, the two paper imports 300.
 */
#include "internal/api/evaluation_api.hpp"

#include <cmath>

#include "container/container.hpp"
#include "domain/evaluation.hpp"
#include "internal/api/query.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

void NewEvaluation(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;
    // Names the container's own pointer, so the container has to live as long as the routes.
    auto& eval = s->EvaluationService;

    Route(app, g, "GET", "/api/v1/evaluations", [&eval](web::Request& req, web::Response& res) {
        Reply(res, eval->Index(req.Limit(seconds(30)), QueryInt(req, "ts", 2)));
    });

    Route(app, g, "GET", "/api/v1/evaluations/:id", [&eval](web::Request& req, web::Response& res) {
        dto::QueryAnswer q;
        q.page = QueryPage(req);
        q.BkId = req.Param("id");
        q.Qt = QueryInt(req, "qt", 0);
        Reply(res, eval->Answers(req.Limit(seconds(30)), q));
    });

    Route(app, g, "POST", "/api/v1/evaluations", [&eval](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::EvaluationReq>(req, res)) {
            // A share of the question's weight: more than all of it, or less
            // than none, would corrupt the result.
            if (!(in->point >= 0 && in->point <= 1)) {
                // The condition is written as a negated range so that NaN is refused too: it fails
                // both comparisons, while a test for below 0 or above 1 would let it through. Both
                // ends are allowed, so 0 and 1 pass and 1.5 is refused.
                Invalid(res, {{"point", {"Field point harus di antara 0 dan 1"}}});
                return;
            }
            Reply(res, eval->Store(req.Limit(seconds(30)), *in));
        }
    });

    Route(app, g, "GET", "/api/v1/evaluations/:id/ai-check",
          [&eval](web::Request& req, web::Response& res) {
              auto id = req.Param("id");
              // An empty id is answered here and never reaches the check.
              if (id.empty()) {
                  BadRequest(res);
                  return;
              }
              Reply(res, eval->AiCheck(req.Limit(seconds(30)), id));
          });

    // The archive is a private temporary file that goes with the request.
    Route(
        app, g, "POST", "/api/v1/evaluations/:id/answer-paper",
        [&eval](web::Request& req, web::Response& res) {
            if (auto up = FormFile(req, res, "master")) {
                // StorePaper has to be done with the file when it returns, because the path is
                // only good while up exists.
                Reply(res,
                      eval->StorePaper(req.Limit(seconds(300)), req.Param("id"), up->file.path));
            }
        },
        web::BodyClass::kUpload);

    Route(app, g, "POST", "/api/v1/evaluations/:id/code-paper",
          [&eval](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::EvaluationPaperCodeReq>(req, res)) {
                  Reply(res,
                        eval->StorePaperCode(req.Limit(seconds(300)), req.Param("id"), in->code));
              }
          });
}

}  // namespace api
