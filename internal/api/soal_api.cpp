/*
 * Serves the question routes: listing, creating, updating, deleting, reordering and stepping
 * through a bank's questions. Ids from the query or path take precedence over those in a body.
 * Create and update pass their own Answer to Decode, so an unreadable body comes back with the
 * reader's words.
 */
#include "internal/api/soal_api.hpp"

#include "container/container.hpp"
#include "domain/soal.hpp"
#include "dto/id_list.hpp"
#include "internal/api/query.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

void NewSoal(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;
    auto& soals = s->SoalService;

    Route(app, g, "GET", "/api/v1/soals", [&soals](web::Request& req, web::Response& res) {
        dto::QuerySoal q;
        q.banksoal_id = req.Query("banksoal_id");
        if (q.banksoal_id.empty()) {
            // The temporary error lives until the call ends, so the view of its message stays
            // valid inside FailWith.
            FailWith(res, 400, domain::ErrBanksoalIdRequired().message);
            return;
        }
        q.page = QueryPage(req);
        q.tipe_soal = QueryInt(req, "tipeSoal", 0);
        Reply(res, soals->Index(req.Limit(seconds(15)), q));
    });

    Route(app, g, "POST", "/api/v1/soals", [&soals](web::Request& req, web::Response& res) {
        // Checked before the body is decoded, so a request without a bank gets this message even
        // when its body is also unreadable.
        std::string bank = req.Query("banksoal_id");
        if (bank.empty()) {
            FailWith(res, 400, domain::ErrBanksoalIdRequired().message);
            return;
        }
        // The editor's bodies answer an unreadable record with the reader's
        // words, so the editor can show where it went wrong.
        auto in = Decode<dto::CreateSoalReq>(req, res, {}, Answer::kSoalCreate);
        if (!in) {
            return;
        }
        // Decode was given no rules, so this is where the record's content is checked; a failure
        // is a 400 with its text, not the 412 of field messages.
        if (auto st = util::ValidateCreateSoal(*in); !st) {
            FailWith(res, 400, st.error().message);
            return;
        }
        // Overwrites any bank the body named. It must come after Decode, which builds the record,
        // and before Create reads it; bank is empty to rely on no longer.
        in->banksoal_id = std::move(bank);
        // The Answer is passed a second time because an unknown bank is found by the service, not
        // by Decode; without it that error would get the usual answer.
        Reply(res, soals->Create(req.Limit(seconds(15)), *in), Answer::kSoalCreate);
    });

    Route(app, g, "PUT", "/api/v1/soals/:id", [&soals](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::CreateSoalReq>(req, res, {}, Answer::kReaderWords)) {
            // The path decides which question is updated, even when the body carries another id.
            in->id = req.Param("id");
            Reply(res, soals->Update(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "POST", "/api/v1/soals/delete", [&soals](web::Request& req, web::Response& res) {
        auto in = Decode<dto::IdListReq>(req, res);
        if (!in) {
            return;
        }
        // An empty list is refused here with a message, unlike the session schedule delete, which
        // lets it through.
        if (in->id.empty()) {
            FailWith(res, 400, domain::ErrSoalIdRequired().message);
            return;
        }
        Reply(res, soals->Destroy(req.Limit(seconds(15)), in->id));
    });

    Route(app, g, "GET", "/api/v1/soals/:id/reverse",
          [&soals](web::Request& req, web::Response& res) {
              Reply(res, soals->Reverse(req.Limit(seconds(15)), req.Param("id")));
          });

    Route(app, g, "GET", "/api/v1/soals/:id/next", [&soals](web::Request& req, web::Response& res) {
        Reply(res, soals->Next(req.Limit(seconds(15)), req.Param("id")));
    });

    // This path has one segment more than /soals/:id, so "update" is not taken for an id by that
    // PUT route.
    Route(app, g, "PUT", "/api/v1/soals/update/sequence",
          [&soals](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::SoalSequenceReq>(req, res, {}, Answer::kReaderWords)) {
                  Reply(res, soals->UpdateSequence(req.Limit(seconds(15)), *in));
              }
          });
}

}  // namespace api
