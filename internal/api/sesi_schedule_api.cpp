/*
 * Serves the session schedules: a filtered list, storing, deletion by id list, workbook upload and
 * the copying of defaults. Handlers that need a body or a file call the service only when Decode
 * or FormFile gives a value; otherwise the answer is already written. The limits differ by work:
 * 10 seconds to store or delete, 15 to list, 60 to import or copy.
 */
#include "internal/api/sesi_schedule_api.hpp"

#include "container/container.hpp"
#include "domain/sesi_schedule.hpp"
#include "dto/id_list.hpp"
#include "internal/api/query.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

using std::chrono::seconds;

void NewSesiSchedule(web::App& app, container::Service* s, const middleware::Guards& g) {
    auto& svc = s->SesiScheduleService;

    Route(app, g, "GET", "/api/v1/sesi-schedules", [&svc](web::Request& req, web::Response& res) {
        dto::QuerySesiSchedule q;
        q.page = QueryPage(req);
        q.JadwalId = req.Query("jadwalId");
        // Passes 0 as the fallback for a request that gives no sesi.
        q.Sesi = QueryInt(req, "sesi", 0);
        Reply(res, svc->Index(req.Limit(seconds(15)), q));
    });

    Route(app, g, "POST", "/api/v1/sesi-schedules", [&svc](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::SesiScheduleReq>(req, res)) {
            Reply(res, svc->Store(req.Limit(seconds(10)), *in));
        }
    });

    // An empty list is no error: there is simply nothing to delete.
    Route(app, g, "POST", "/api/v1/sesi-schedules/delete",
          [&svc](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::IdListReq>(req, res)) {
                  Reply(res, svc->Delete(req.Limit(seconds(10)), in->id));
              }
          });

    Route(
        app, g, "POST", "/api/v1/sesi-schedules/upload-master",
        [&svc](web::Request& req, web::Response& res) {
            if (auto up = FormFile(req, res, "master")) {
                // The id is a text field of the same form as the file; up holds both until the
                // service call returns.
                Reply(res, svc->StoreFromExcel(req.Limit(seconds(60)), up->form.Value("id"),
                                               up->file.path));
            }
        },
        web::BodyClass::kUpload);

    Route(app, g, "POST", "/api/v1/sesi-schedules/copy-default",
          [&svc](web::Request& req, web::Response& res) {
              // The key is jadwal_id here but jadwalId in the list route, so the two spellings are
              // not interchangeable.
              Reply(res, svc->CopyDefault(req.Limit(seconds(60)), req.Query("jadwal_id")));
          });
}

}  // namespace api
