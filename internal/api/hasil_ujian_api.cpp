/*
 * Registers the routes for exam results: the filtered list, its Excel export, a single result,
 * rescoring, and the participant's own results. List and export read their filter through the same
 * ParseQuery, so the same query keys mean the same in both. The participant route takes its id
 * from the request context instead of from the address.
 */
#include "internal/api/hasil_ujian_api.hpp"

#include "container/container.hpp"
#include "domain/hasil_ujian.hpp"
#include "internal/api/query.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

using std::chrono::seconds;

namespace {

// Empty pieces are kept: "a,,b" gives "a", an empty piece and "b". Only an empty text gives an
// empty list, so an absent key does not become a filter on one empty id.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) {
        return out;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        // For the last piece comma is npos, and comma - start is then larger than what is left;
        // substr cuts the length at the end of the text.
        out.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return out;
        }
        start = comma + 1;
    }
}

}  // namespace

dto::QueryHasilUjian ParseQuery(const web::Request& req) {
    dto::QueryHasilUjian q;
    q.JadwalId = req.Query("jadwal_id");
    q.GroupIds = SplitList(req.Query("group_ids"));
    q.JurusanIds = SplitList(req.Query("jurusan_ids"));
    q.page = QueryPage(req, PageRule::kEmptyAsAbsent);
    q.ExcelType = req.Query("excel_type");
    return q;
}

void NewHasilUjian(web::App& app, container::Service* s, const middleware::Guards& g) {
    auto& svc = s->HasilUjianService;

    Route(app, g, "GET", "/api/v1/hasil-ujians", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Index(req.Limit(seconds(15)), ParseQuery(req)));
    });

    Route(app, g, "GET", "/api/v1/hasil-ujians/excel",
          [&svc](web::Request& req, web::Response& res) {
              Reply(res, svc->Excel(req.Limit(seconds(60)), ParseQuery(req)));
          });

    Route(app, g, "GET", "/api/v1/hasil-ujians/:id", [&svc](web::Request& req, web::Response& res) {
        Reply(res, svc->Show(req.Limit(seconds(15)), req.Param("id")));
    });

    // Every attempt of the schedule is rescored, each in its own transaction.
    Route(app, g, "POST", "/api/v1/hasil-ujians/:id/regenerate",
          [&svc](web::Request& req, web::Response& res) {
              Reply(res, svc->Regenerate(req.Limit(seconds(300)), req.Param("id")));
          });
}

void NewHasilUjianPeserta(web::App& app, container::Service* s, const middleware::Guards& g) {
    auto& svc = s->HasilUjianPesertaService;
    Route(app, g, "GET", "/api/v1/ujian-peserta/result",
          [&svc](web::Request& req, web::Response& res) {
              // Without a participant in the context the service is called with an empty id, which
              // avoids reading through a null pointer.
              const std::string id = req.ctx.peserta ? req.ctx.peserta->id : std::string();
              Reply(res, svc->Index(req.Limit(seconds(15)), id));
          });
}

}  // namespace api
