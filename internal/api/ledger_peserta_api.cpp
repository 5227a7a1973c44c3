/*
 * Serves the participants' ledger as a page and as a workbook. Both routes build their filter with
 * LedgerQuery, so the same query keys select the same participants in each.
 */
#include "internal/api/ledger_peserta_api.hpp"

#include "container/container.hpp"
#include "domain/ledger_peserta.hpp"
#include "internal/api/query.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

using std::chrono::seconds;

dto::QueryPeserta LedgerQuery(const web::Request& req, bool paged) {
    dto::QueryPeserta q;
    // The workbook ignores "page" and "perPage" even when they are sent.
    q.page = paged ? QueryPage(req, PageRule::kEmptyAsAbsent) : dto::PaginationReq{0, 0};
    // An empty value becomes an empty list, not a list holding one empty string.
    q.GroupId = OneOrNone(req.Query("groupId"));
    q.JurusanId = OneOrNone(req.Query("jurusanId"));
    q.EventId = req.Query("eventId");
    // No query key sets the status here; -1 stands for every status, as in the pesertas list.
    q.Status = -1;
    return q;
}

void NewLedgerPeserta(web::App& app, container::Service* s, const middleware::Guards& g) {
    auto& svc = s->LedgerPesertaService;

    Route(app, g, "GET", "/api/v1/ledger-pesertas", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Index(req.Limit(seconds(15)), LedgerQuery(req, true)));
    });

    Route(app, g, "GET", "/api/v1/ledger-pesertas/excel",
          [&svc](web::Request& req, web::Response& res) {
              Reply(res,
                    svc->Excel(req.Limit(seconds(15)), req.Query("code"), LedgerQuery(req, false)));
          });
}

}  // namespace api
