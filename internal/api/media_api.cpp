#include "internal/api/media_api.hpp"

#include "container/container.hpp"
#include "domain/media.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

void NewMedia(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;

    // An image pasted into the editor, as a data URI: never a file of the
    // server's, whatever is_binnary says.
    Route(app, g, "POST", "/api/v1/medias", [s](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::CreateMediaReq>(req, res)) {
            in->is_binnary = false;
            Reply(res, s->MediaService->Store(req.Limit(seconds(15)), *in));
        }
    });

    // Any file of a bank (audio, supports). The part is already a private
    // temporary file that goes with the request.
    Route(
        app, g, "POST", "/api/v1/medias-bin",
        [s](web::Request& req, web::Response& res) {
            auto up = FormFile(req, res, "file");
            if (!up) {
                return;
            }
            dto::CreateMediaReq in;
            in.parent_id = up->form.Value("parent_id");
            in.media = up->file.path;
            in.is_binnary = true;
            in.file_name = up->file.filename;
            Reply(res, s->MediaService->Store(req.Limit(seconds(15)), in));
        },
        web::BodyClass::kUpload);
}

}  // namespace api
