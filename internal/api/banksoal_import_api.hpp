#pragma once

#include <string>
#include <string_view>

#include "internal/http/web.hpp"
#include "internal/middleware/auth_middleware.hpp"

namespace container {
struct Service;
}  // namespace container

namespace api {

// The document id named by a bare id or a document address: the fourth path
// piece of an address with more than three, else the first.
std::string GoogleDocId(std::string_view doc_id);

// The two import routes of the question banks.
void NewBanksoalImport(web::App& app, container::Service* s, const middleware::Guards& g);

}  // namespace api
