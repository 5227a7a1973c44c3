/*
 * Brings questions into a banksoal from an uploaded file or from a Google document. Both routes
 * give the import service 300 seconds; the second first reduces whatever the client sent, a link
 * or a bare id, to a document id.
 */
#include "internal/api/banksoal_import_api.hpp"

#include <boost/url/parse.hpp>
#include <vector>

#include "container/container.hpp"
#include "domain/banksoal_import.hpp"
#include "dto/banksoal_import_req.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

// Splits the path at each slash and takes the fourth piece if there is one, else the first.
// "/document/d/abc/edit" splits into "", "document", "d", "abc", "edit" and gives "abc"; a bare
// "abc" is its own first piece. A short path with a leading slash, such as "/document", gives "".
// Text that does not parse as a URI reference is returned unchanged.
std::string GoogleDocId(std::string_view doc_id) {
    auto u = boost::urls::parse_uri_reference(doc_id);
    if (!u) {
        return std::string(doc_id);
    }
    std::string path = u->path();
    std::vector<std::string> pieces;
    std::size_t i = 0;
    for (std::size_t at; (at = path.find('/', i)) != std::string::npos; i = at + 1) {
        pieces.push_back(path.substr(i, at - i));
    }
    pieces.push_back(path.substr(i));
    return pieces.size() > 3 ? pieces[3] : pieces[0];
}

void NewBanksoalImport(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;

    // The part is already a private temporary file under a generated name,
    // removed with the request; the reader is chosen by the client's name.
    Route(
        app, g, "POST", "/api/v1/banksoals/:id/upload",
        [s](web::Request& req, web::Response& res) {
            auto up = FormFile(req, res, "master");
            if (!up) {
                return;
            }
            Reply(res, s->BanksoalImportService->Upload(req.Limit(seconds(300)), req.Param("id"),
                                                        up->file.path, up->file.filename));
        },
        web::BodyClass::kUpload);

    Route(app, g, "POST", "/api/v1/banksoals-insert-google",
          [s](web::Request& req, web::Response& res) {
              auto in = Decode<dto::GoogleInsertReq>(req, res);
              if (!in) {
                  return;
              }
              std::string id = GoogleDocId(in->doc_id);
              // Catches empty input as well as links too short to hold an id, before the service
              // is called.
              if (id.empty()) {
                  Fail(res, domain::ErrDocumentIdInvalid());
                  return;
              }
              Reply(res, s->BanksoalImportService->GoogleInsert(req.Limit(seconds(300)),
                                                                in->banksoal_id, id));
          });
}

}  // namespace api
