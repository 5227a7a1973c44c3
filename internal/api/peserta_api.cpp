/*
 * Binds the participant routes to PesertaService. The list routes build a filter with ListQuery
 * and then add the keys of their own; the others decode a body, a list of ids or an uploaded file
 * and pass it on. When decoding fails, the answer is already written and the handler ends without
 * calling the service. Two routes that take ids check for an empty list themselves, while reset
 * and delete leave that check to DecodeIds.
 */
#include "internal/api/peserta_api.hpp"

#include "container/container.hpp"
#include "domain/peserta.hpp"
#include "dto/id_list.hpp"
#include "internal/api/query.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

namespace {

using std::chrono::seconds;

using dto::BlockReq;
using dto::IdsReq;

// Takes the key names as arguments because the routes spell them differently: "group_id" for the
// selection list, "groupId" for the other two. Fields not set here keep the defaults of
// QueryPeserta, so a caller must set the status or page it needs.
dto::QueryPeserta ListQuery(const web::Request& req,
                            const char* group,
                            const char* jurusan,
                            const char* no_ujian) {
    dto::QueryPeserta q;
    // An empty value gives an empty list, so no group is named in the filter, instead of a group
    // with an empty id.
    q.GroupId = OneOrNone(req.Query(group));
    q.JurusanId = OneOrNone(req.Query(jurusan));
    q.NoUjian = req.Query(no_ujian);
    return q;
}

}  // namespace

void NewPeserta(web::App& app, container::Service* s, const middleware::Guards& g) {
    // Every handler below captures this reference and outlives the call, so it must name the
    // container's member.
    auto& svc = s->PesertaService;

    Route(app, g, "GET", "/api/v1/pesertas-select", [&svc](web::Request& req, web::Response& res) {
        auto q = ListQuery(req, "group_id", "jurusan_id", "no_ujian");
        q.RoomId = req.Query("room_id");
        q.EventId = req.Query("event_id");
        // Absent or unreadable gives 0.
        q.Sesi = QueryInt(req, "sesi", 0);
        Reply(res, svc->Select(req.Limit(seconds(15)), q));
    });

    Route(app, g, "GET", "/api/v1/pesertas", [&svc](web::Request& req, web::Response& res) {
        auto q = ListQuery(req, "groupId", "jurusanId", "noUjian");
        // The default rule applies: page 1 and 35 per page when absent, 0 when the text does not
        // read as an int.
        q.page = QueryPage(req);
        // Absent or not a number: every status.
        q.Status = -1;
        // QueryInt would not do here, since it turns "abc" into 0 and that would filter by status
        // 0.
        if (req.HasQuery("status")) {
            std::string text = req.Query("status");
            int v = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            // Both tests are needed: "1x" parses as 1 without an error but stops before the end,
            // and a number too large for int reaches the end with an error. Either way the status
            // stays -1.
            if (ec == std::errc() && end == text.data() + text.size()) {
                q.Status = v;
            }
        }
        Reply(res, svc->Index(req.Limit(seconds(15)), q));
    });

    Route(app, g, "GET", "/api/v1/pesertas-login", [&svc](web::Request& req, web::Response& res) {
        auto q = ListQuery(req, "groupId", "jurusanId", "no_ujian");
        q.page = QueryPage(req);
        q.RoomId = req.Query("roomId");
        Reply(res, svc->IndexLogin(req.Limit(seconds(15)), q));
    });

    Route(app, g, "POST", "/api/v1/pesertas-login/reset",
          [&svc](web::Request& req, web::Response& res) {
              // DecodeIds also refuses an empty list, with a bare 400, so the service gets at
              // least one id.
              if (auto ids = DecodeIds(req, res)) {
                  Reply(res, svc->ResetLogin(req.Limit(seconds(15)), *ids));
              }
          });

    Route(app, g, "POST", "/api/v1/pesertas", [&svc](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::CreatePesertaReq>(req, res, dto::kCreatePesertaReqRules)) {
            Reply(res, svc->Store(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "POST", "/api/v1/pesertas/delete", [&svc](web::Request& req, web::Response& res) {
        if (auto ids = DecodeIds(req, res)) {
            Reply(res, svc->Delete(req.Limit(seconds(15)), *ids));
        }
    });

    Route(
        app, g, "POST", "/api/v1/pesertas-photos",
        [&svc](web::Request& req, web::Response& res) {
            if (auto up = FormFile(req, res, "photos")) {
                // The upload is held by up until Reply returns, which keeps the path usable during
                // the call.
                Reply(res, svc->BulkPhoto(req.Limit(seconds(15)), up->file.path));
            }
        },
        web::BodyClass::kUpload);

    Route(
        app, g, "POST", "/api/v1/pesertas-master",
        [&svc](web::Request& req, web::Response& res) {
            // The workbook holds clear-text passwords: the part is a private
            // file that goes with the request on every way out.
            if (auto up = FormFile(req, res, "master")) {
                // This import is given sixty seconds; the other routes here have fifteen.
                Reply(res, svc->StoreFromExcel(req.Limit(seconds(60)), up->file.path));
            }
        },
        web::BodyClass::kUpload);

    Route(app, g, "PUT", "/api/v1/pesertas/:id", [&svc](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::CreatePesertaReq>(req, res, dto::kCreatePesertaReqRules)) {
            // The path's id replaces one sent in the body, so it must be set after decoding and
            // before Update.
            in->id = req.Param("id");
            Reply(res, svc->Update(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "POST", "/api/v1/pesertas-activate",
          [&svc](web::Request& req, web::Response& res) {
              // The two failures differ for the client: a body that cannot be read gives a bare
              // 422, a readable one with no ids a bare 400.
              auto in = Decode<IdsReq>(req, res, {}, Answer::kBare422);
              if (!in) {
                  return;
              }
              if (in->ids.empty()) {
                  BadRequest(res);
                  return;
              }
              Reply(res, svc->Activate(req.Limit(seconds(15)), in->ids));
          });

    Route(app, g, "POST", "/api/v1/pesertas-in-activate",
          [&svc](web::Request& req, web::Response& res) {
              auto in = Decode<BlockReq>(req, res);
              if (!in) {
                  return;
              }
              // Checked before the service call, so a block with a reason but no ids is a bare
              // 400.
              if (in->ids.empty()) {
                  BadRequest(res);
                  return;
              }
              Reply(res, svc->InActivate(req.Limit(seconds(15)), in->ids, in->reason));
          });

    Route(app, g, "POST", "/api/v1/pesertas-regenerate-password",
          [&svc](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::IdListReq>(req, res)) {
                  // The list is passed on as decoded; unlike the reset and delete routes, this one
                  // does not refuse an empty list.
                  Reply(res, svc->ReGeneratePassword(req.Limit(seconds(15)), in->id));
              }
          });
}

}  // namespace api
