/*
 * Registers the routes by which exam clients register a device, fetch a fixed start text and have
 * a device verified. Registration decodes the body, asks for a secret if the device name is that
 * of the extension, adds the client's address and then stores the device. The start route uses no
 * service and captures nothing.
 */
#include "internal/api/device_api.hpp"

#include "container/container.hpp"
#include "domain/device.hpp"
#include "domain/setting.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

void NewDevice(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;

    Route(app, g, "POST", "/api/v1/zux-browser/devices",
          [s](web::Request& req, web::Response& res) {
              auto in = Decode<dto::DeviceReq>(req, res);
              if (!in) {
                  return;
              }
              // The extension proves itself with the exam-browser secret; other
              // clients register without one.
              if (in->device_name == domain::kExtensionDeviceName) {
                  std::string secret;
                  // The order matters: ValidateSecret runs only once ExtractToken has filled
                  // secret. A missing and a wrong secret both end in the same 401.
                  if (!middleware::ExtractToken(req.Header("Authorization"), secret) ||
                      !s->SettingService->ValidateSecret(req.ctx, secret)) {
                      res.Status(401);
                      return;
                  }
              }
              // Written after decoding, so the address seen by the server replaces whatever the
              // record held.
              in->IpAddress = req.client_ip;
              Reply(res, s->DeviceService->Store(req.Limit(seconds(15)), *in));
          });

    Route(
        app, g, "GET", "/api/v1/zux-browser/start",
        [](web::Request&, web::Response& res) { res.Text(200, "123"); }, web::BodyClass::kJson,
        web::Work::kMemory);

    Route(app, g, "POST", "/api/v1/devices/verified", [s](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::DeviceVerifiedReq>(req, res)) {
            Reply(res, s->DeviceService->Verified(req.Limit(seconds(15)), in->device_id));
        }
    });
}

}  // namespace api
