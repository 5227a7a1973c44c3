/*
 * Binds the jadwal routes and the jadwal-peserta routes to their two services. Each handler reads
 * its query, path or body, calls the service under a fifteen-second limit and hands the result to
 * Reply. A body that does not decode comes back as an empty optional, and the handler then ends
 * without calling the service. The helpers at the top settle how a bad body is worded, which
 * participants are accepted and how a status filter is read.
 */
#include "internal/api/jadwal_api.hpp"

#include <charconv>

#include "container/container.hpp"
#include "domain/jadwal.hpp"
#include "dto/id_list.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

namespace {

using std::chrono::seconds;

// These routes answer an unreadable body in the envelope with the reader's
// words, not with the bare 400 of the other routes.
template <typename T>
std::optional<T> DecodeBody(const web::Request& req,
                            web::Response& res,
                            std::span<const util::Rule> rules = {}) {
    // The route kReaderWords selects the row in reply.cpp that answers a bad request with status
    // 400, code "01" and the error's message.
    return Decode<T>(req, res, rules, Answer::kReaderWords);
}

// The create and change body with the rule check against CP and SP after
// the field rules.
std::optional<dto::CreateJadwalReq> DecodeJadwal(const web::Request& req, web::Response& res) {
    auto in = DecodeBody<dto::CreateJadwalReq>(req, res, dto::kCreateJadwalReqRules);
    // An empty optional is passed on as it is, since its answer is already written. The comparison
    // is exact, so "cp" is refused just like "XX", with the 412 that Invalid writes.
    if (in && in->participant != "CP" && in->participant != "SP") {
        Invalid(res, {{"participant", {"participant invalid"}}});
        return std::nullopt;
    }
    return in;
}

// -1 (every state) when absent or not a whole number.
int StatusQuery(const web::Request& req) {
    std::string text = req.Query("status");
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be consumed: "2" gives 2, while "2x" stops at the x and gives -1. A
    // leading plus sign, a space or a number too large for int gives -1 too, but "-5" is a whole
    // number and comes back as -5.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return -1;
    }
    return v;
}

}  // namespace

void NewJadwal(web::App& app, container::Service* s, const middleware::Guards& g) {
    // The handlers outlive this call, so they capture a reference to the container's own member; a
    // local copy of it would dangle once NewJadwal returns. The container must therefore live as
    // long as the routes.
    auto& jadwals = s->JadwalService;

    Route(app, g, "GET", "/api/v1/jadwals-select",
          [&jadwals](web::Request& req, web::Response& res) {
              Reply(res, jadwals->Select(req.Limit(seconds(15))));
          });

    Route(app, g, "GET", "/api/v1/jadwals", [&jadwals](web::Request& req, web::Response& res) {
        dto::QueryJadwal q;
        q.StartDate = req.Query("start_date");
        q.EndDate = req.Query("end_date");
        // Absent and unreadable both become -1 here, unlike QueryInt, which gives 0 for text that
        // is not a number.
        q.Status = StatusQuery(req);
        Reply(res, jadwals->Index(req.Limit(seconds(15)), q));
    });

    Route(app, g, "POST", "/api/v1/jadwals", [&jadwals](web::Request& req, web::Response& res) {
        if (auto in = DecodeJadwal(req, res)) {
            Reply(res, jadwals->Store(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "PUT", "/api/v1/jadwals/:id", [&jadwals](web::Request& req, web::Response& res) {
        if (auto in = DecodeJadwal(req, res)) {
            // Set after decoding, so the id in the path wins over an id the body may carry.
            in->id = req.Param("id");
            Reply(res, jadwals->Update(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "POST", "/api/v1/jadwals/:id/status",
          [&jadwals](web::Request& req, web::Response& res) {
              if (auto in = DecodeBody<dto::JadwalStatusReq>(req, res)) {
                  Reply(res, jadwals->Status(req.Limit(seconds(15)), req.Param("id"), in->status));
              }
          });

    Route(app, g, "POST", "/api/v1/jadwals/:id/sesi",
          [&jadwals](web::Request& req, web::Response& res) {
              if (auto in = DecodeBody<dto::JadwalSesiReq>(req, res)) {
                  Reply(res, jadwals->Sesi(req.Limit(seconds(15)), req.Param("id"), in->sesi));
              }
          });

    Route(app, g, "DELETE", "/api/v1/jadwals/:id",
          [&jadwals](web::Request& req, web::Response& res) {
              Reply(res, jadwals->Delete(req.Limit(seconds(15)), req.Param("id")));
          });

    Route(app, g, "GET", "/api/v1/jadwals/:id/inquiry-hasndone",
          [&jadwals](web::Request& req, web::Response& res) {
              Reply(res, jadwals->InquiryHasNotDone(req.Limit(seconds(15)), req.Param("id")));
          });

    Route(app, g, "POST", "/api/v1/jadwals/duplicate",
          [&jadwals](web::Request& req, web::Response& res) {
              // The field rules are checked while decoding, so Duplicate is not reached by a body
              // that breaks them.
              if (auto in = DecodeBody<dto::DuplicateJadwalReq>(req, res,
                                                                dto::kDuplicateJadwalReqRules)) {
                  Reply(res, jadwals->Duplicate(req.Limit(seconds(15)), *in));
              }
          });

    // The part is a private temporary file that goes with the request on
    // every way out.
    Route(
        app, g, "POST", "/api/v1/jadwals/inquiry-specific",
        [&jadwals](web::Request& req, web::Response& res) {
            // The optional holds the parsed form as well as the file, and it stays in scope until
            // Reply returns, so the path is used while its owner is alive.
            if (auto up = FormFile(req, res, "file")) {
                Reply(res, jadwals->InquirySpecific(req.Limit(seconds(15)), up->file.path));
            }
        },
        web::BodyClass::kUpload);

    Route(app, g, "POST", "/api/v1/jadwals/:id/pause",
          [&jadwals](web::Request& req, web::Response& res) {
              Reply(res, jadwals->Pause(req.Limit(seconds(15)), req.Param("id")));
          });

    Route(app, g, "POST", "/api/v1/jadwals/:id/resume",
          [&jadwals](web::Request& req, web::Response& res) {
              Reply(res, jadwals->Resume(req.Limit(seconds(15)), req.Param("id")));
          });

    Route(app, g, "POST", "/api/v1/jadwals-transfer",
          [&jadwals](web::Request& req, web::Response& res) {
              // This route differs from its neighbours: kBare422 answers an unreadable body with
              // status 422 and no envelope.
              if (auto in = Decode<dto::JadwalTransferReq>(req, res, {}, Answer::kBare422)) {
                  Reply(res, jadwals->Transfer(req.Limit(seconds(15)), *in));
              }
          });
}

void NewJadwalPeserta(web::App& app, container::Service* s, const middleware::Guards& g) {
    // Captured by reference for the same reason as in NewJadwal: it names the container's member,
    // not a local.
    auto& lists = s->JadwalPesertaMasterService;

    Route(app, g, "GET", "/api/v1/jadwals-peserta",
          [&lists](web::Request& req, web::Response& res) {
              dto::QueryJadwalPeserta q;
              q.JadwalId = req.Query("jadwal_id");
              Reply(res, lists->Index(req.Limit(seconds(15)), q));
          });

    Route(app, g, "POST", "/api/v1/jadwals-peserta",
          [&lists](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::CreateJadwalPesertaReq>(req, res)) {
                  Reply(res, lists->Store(req.Limit(seconds(15)), *in));
              }
          });

    Route(app, g, "POST", "/api/v1/jadwals-peserta-delete",
          [&lists](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::IdListReq>(req, res)) {
                  // The field is called id but holds the list of ids, which is passed on whole.
                  Reply(res, lists->Delete(req.Limit(seconds(15)), in->id));
              }
          });
}

}  // namespace api
