/*
 * Registers the routes that list group members, add them, delete several at once and import them
 * from a workbook. Deletion is a POST because its ids come as a list in the body. The import has
 * two forms, chosen by whether the upload names a group. Imports get 60 seconds, the other calls
 * 15.
 */
#include "internal/api/group_member_api.hpp"

#include "container/container.hpp"
#include "domain/group.hpp"
#include "dto/id_list.hpp"
#include "internal/api/query.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

namespace {

using std::chrono::seconds;

}  // namespace

void NewGroupMember(web::App& app, container::Service* s, const middleware::Guards& g) {
    auto& svc = s->GroupMemberService;

    Route(app, g, "GET", "/api/v1/group-members", [&svc](web::Request& req, web::Response& res) {
        dto::QueryGroupMember q;
        q.page = QueryPage(req);
        q.GroupId = req.Query("group_id");
        Reply(res, svc->Index(req.Limit(seconds(15)), q));
    });

    Route(app, g, "POST", "/api/v1/group-members", [&svc](web::Request& req, web::Response& res) {
        if (auto in =
                Decode<dto::CreateGroupMemberReq>(req, res, dto::kCreateGroupMemberReqRules)) {
            Reply(res, svc->Store(req.Limit(seconds(15)), *in));
        }
    });

    Route(app, g, "POST", "/api/v1/group-members/delete",
          [&svc](web::Request& req, web::Response& res) {
              if (auto ids = DecodeIds(req, res)) {
                  Reply(res, svc->Delete(req.Limit(seconds(15)), *ids));
              }
          });

    Route(
        app, g, "POST", "/api/v1/group-members/upload-master",
        [&svc](web::Request& req, web::Response& res) {
            auto up = FormFile(req, res, "master");
            // Nothing is written here, as FormFile was given res to answer a failed upload.
            if (!up) {
                return;
            }
            std::string group_id = up->form.Value("id");
            auto ctx = req.Limit(seconds(60));
            // The form field id decides the import: with a group id the rows go to that one group,
            // and with an empty one StoreFromPrnExcel runs and is given no group at all.
            if (!group_id.empty()) {
                Reply(res, svc->StoreFromExcel(ctx, group_id, up->file.path));
            } else {
                Reply(res, svc->StoreFromPrnExcel(ctx, up->file.path));
            }
        },
        web::BodyClass::kUpload);
}

}  // namespace api
