#include "internal/api/banksoal_summary_api.hpp"

#include <charconv>
#include <limits>

#include "container/container.hpp"
#include "domain/banksoal_summary.hpp"
#include "domain/soal_summary.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

using std::chrono::seconds;

namespace {

// A page number: fallback when absent, 0 when it does not read as a whole
// number, and the nearest limit when it is too large either way.
int PageNumber(const web::Request& req, std::string_view name, int fallback) {
    if (!req.HasQuery(name)) {
        return fallback;
    }
    const std::string text = req.Query(name);
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (end != text.data() + text.size()) {
        return 0;
    }
    if (ec == std::errc::result_out_of_range) {
        return text.front() == '-' ? std::numeric_limits<int>::min()
                                   : std::numeric_limits<int>::max();
    }
    if (ec != std::errc()) {
        return 0;
    }
    if (v > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (v < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(v);
}

}  // namespace

void NewBanksoalSummary(web::App& app, container::Service* s, const middleware::Guards& g) {
    auto& svc = s->BanksoalSummaryService;

    Route(app, g, "GET", "/api/v1/banksoal-summary", [&svc](web::Request& req, web::Response& res) {
        dto::QueryBanksoal q;
        q.page.page = PageNumber(req, "page", 1);
        q.page.perPage = PageNumber(req, "perPage", 35);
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

    Route(
        app, g, "GET", "/api/v1/banksoal-summary/:id/excel",
        [&svc](web::Request& req, web::Response& res) {
            Reply(res, svc->Excel(req.Limit(seconds(60)), req.Param("id")));
        },
        web::BodyClass::kJson, web::Work::kBlocking);
}

void NewSoalSummary(web::App& app, container::Service* s, const middleware::Guards& g) {
    auto& svc = s->SoalSummaryService;

    Route(app, g, "POST", "/api/v1/soal-summary/:id",
          [&svc](web::Request& req, web::Response& res) {
              Reply(res, svc->Generate(req.Limit(seconds(300)), req.Param("id")));
          });
}

}  // namespace api
