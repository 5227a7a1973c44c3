#pragma once

// The API guide: an OpenAPI 3.1 document of every registered route, made
// from the described records the routes read and answer with and from one
// table of what each route takes and gives (api_guide.cpp).

#include <string>
#include <vector>

#include "internal/http/web.hpp"

namespace api {

// The document for the routes an application registered and the folders it
// serves, as pretty-printed JSON. problems names every registered route the
// table does not describe and every described route that is not
// registered; the document covers only the routes on both sides.
std::string OpenApiDocument(const std::vector<web::RouteInfo>& registered,
                            const std::vector<web::FolderInfo>& folders,
                            std::vector<std::string>& problems);

}  // namespace api
