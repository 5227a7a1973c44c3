#pragma once

#include "dto/peserta.hpp"
#include "internal/http/web.hpp"
#include "internal/middleware/auth_middleware.hpp"

namespace container {
struct Service;
}  // namespace container

namespace api {

// The ledger's participant filter from the query keys "groupId",
// "jurusanId" and "eventId", and for a page also "page" and "perPage" (an
// empty value counts as absent, one that is no number as 0); a workbook
// leaves the page at 0.
dto::QueryPeserta LedgerQuery(const web::Request& req, bool paged);

void NewLedgerPeserta(web::App& app, container::Service* s, const middleware::Guards& g);

}  // namespace api
