/*
 * Registers the routes that list, restore, create and delete backups, and one that deletes
 * transactions. Each handler passes its input to the same service under a 300-second limit and
 * turns the result into the response with Reply.
 */
#include "internal/api/backup_api.hpp"

#include "container/container.hpp"
#include "domain/backup.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

void NewBackup(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;
    // A reference into the container, which the handlers capture and use long after this function
    // has returned; the container must therefore outlive the app's routes.
    auto& backups = s->BackupService;

    Route(app, g, "GET", "/api/v1/backups", [&backups](web::Request& req, web::Response& res) {
        Reply(res, backups->Index(req.Limit(seconds(300))));
    });

    // The archive arrives streamed into a private temporary file.
    Route(
        app, g, "POST", "/api/v1/backups",
        [&backups](web::Request& req, web::Response& res) {
            if (auto up = FormFile(req, res, "master")) {
                // Restore gets a path, not the bytes, so it has to finish with the file while up
                // is still in scope.
                Reply(res, backups->Restore(req.Limit(seconds(300)), up->file.path));
            }
        },
        web::BodyClass::kRestore);

    Route(app, g, "GET", "/api/v1/backup-generate",
          [&backups](web::Request& req, web::Response& res) {
              Reply(res, backups->Backup(req.Limit(seconds(300))));
          });

    Route(app, g, "DELETE", "/api/v1/backups/:id",
          [&backups](web::Request& req, web::Response& res) {
              Reply(res, backups->Delete(req.Limit(seconds(300)), req.Param("id")));
          });

    Route(app, g, "GET", "/api/v1/delete-transaction",
          [&backups](web::Request& req, web::Response& res) {
              Reply(res, backups->DeleteTransaction(req.Limit(seconds(300))));
          });
}

}  // namespace api
