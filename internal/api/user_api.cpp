/*
 * Serves the staff accounts: lists, the signed-in user's own update, creation, update by id,
 * deletion and a workbook import. Own update and update by id share UserService's Update, which
 * takes its target from the record, so each handler sets the id after Decode. Calls are limited to
 * 15 seconds, the import to 60.
 */
#include "internal/api/user_api.hpp"

#include "container/container.hpp"
#include "domain/user.hpp"
#include "dto/auth.hpp"
#include "dto/id_list.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"
#include "internal/util/strings.hpp"

namespace api {

void NewUser(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;
    auto& users = s->UserService;

    Route(app, g, "GET", "/api/v1/users-select", [&users](web::Request& req, web::Response& res) {
        Reply(res, users->Select(req.Limit(seconds(15))));
    });

    Route(app, g, "PUT", "/api/v1/users-me", [&users](web::Request& req, web::Response& res) {
        // No rules are passed, so a text too long for its indexed column is a bare 400 here; the
        // create and update-by-id routes answer the same fault with a 412 and field messages.
        auto in = Decode<dto::UserReq>(req, res);
        if (in) {
            // The signed-in account and its role, whatever the body says.
            auto me = dto::GetUserValueInterface(req.ctx);
            in->id = me.id;
            // Keeps an account from changing its own role through this route.
            in->role = me.role;
            Reply(res, users->Update(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "GET", "/api/v1/users", [&users](web::Request& req, web::Response& res) {
        Reply(res, users->Index(req.Limit(seconds(15))));
    });

    Route(app, g, "POST", "/api/v1/users", [&users](web::Request& req, web::Response& res) {
        // Creation has its own rule set, apart from the one used by the update by id.
        if (auto in = Decode<dto::UserReq>(req, res, dto::kUserCreateRules)) {
            Reply(res, users->Store(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "DELETE", "/api/v1/users/:id", [&users](web::Request& req, web::Response& res) {
        Reply(res, users->Delete(req.Limit(seconds(15)), req.Param("id")));
    });

    Route(app, g, "POST", "/api/v1/users-delete", [&users](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::IdListReq>(req, res)) {
            // Joins the ids into one text, since Delete takes a single string, the same call that
            // serves the one-id route above.
            Reply(res, users->Delete(req.Limit(seconds(15)), util::JoinComma(in->id)));
        }
    });

    Route(app, g, "PUT", "/api/v1/users/:id", [&users](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::UserReq>(req, res, dto::kUserReqRules)) {
            // Only the id is replaced; the role stays as the body gave it, unlike in users-me.
            in->id = req.Param("id");
            Reply(res, users->Update(req.Limit(seconds(15)), *in));
        }
    });

    // The workbook holds clear-text passwords: the part is a private (0600)
    // file that goes with the request on every way out.
    Route(
        app, g, "POST", "/api/v1/users-master",
        [&users](web::Request& req, web::Response& res) {
            // The path stays valid for the import because up, which owns the form and file
            // records, outlives the call.
            if (auto up = FormFile(req, res, "master")) {
                Reply(res, users->StoreFromExcel(req.Limit(seconds(60)), up->file.path));
            }
        },
        web::BodyClass::kUpload);
}

}  // namespace api
