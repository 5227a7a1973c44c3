#include "internal/api/group_member_api.hpp"

#include "container/container.hpp"
#include "domain/group.hpp"
#include "internal/api/query.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

namespace {

using std::chrono::seconds;

struct IdListReq {
    std::vector<std::string> id;
};
BOOST_DESCRIBE_STRUCT(IdListReq, (), (id))

}  // namespace

void NewGroupMember(web::App& app, container::Service* s, const middleware::Guards& g) {
    auto& svc = s->GroupMemberService;

    Route(app, g, "GET", "/api/v1/group-members", [&svc](web::Request& req, web::Response& res) {
        dto::QueryGroupMember q;
        q.page.page = QueryInt(req, "page", 1);
        q.page.perPage = QueryInt(req, "perPage", 35);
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
              auto in = Decode<IdListReq>(req, res);
              if (!in) {
                  return;
              }
              if (in->id.empty()) {
                  BadRequest(res);
                  return;
              }
              Reply(res, svc->Delete(req.Limit(seconds(15)), in->id));
          });

    Route(
        app, g, "POST", "/api/v1/group-members/upload-master",
        [&svc](web::Request& req, web::Response& res) {
            auto form = req.Multipart();
            if (!form) {
                form.error().Is(domain::Error::Kind::kBadRequest) ? BadRequest(res)
                                                                  : Fail(res, form.error());
                return;
            }
            const web::MultipartFile* file = form->File("master");
            if (file == nullptr) {
                BadRequest(res);
                return;
            }
            std::string group_id = form->Value("id");
            auto ctx = req.Limit(seconds(60));
            if (!group_id.empty()) {
                Reply(res, svc->StoreFromExcel(ctx, group_id, file->path));
            } else {
                Reply(res, svc->StoreFromPrnExcel(ctx, file->path));
            }
        },
        web::BodyClass::kUpload);
}

}  // namespace api
