#include "internal/service/device_service.hpp"

#include <chrono>

#include "container/container.hpp"
#include "domain/device.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"

namespace service {

namespace {

using domain::Result;
using domain::Status;

class deviceService final : public domain::DeviceService {
public:
    explicit deviceService(container::Repository* r) : r_(r) {}

    Status Store(const base::Ctx& ctx, const dto::DeviceReq& req) override {
        // A key seen before keeps its row's id and participant; the
        // repository's single statement decides which, so a registration
        // racing another gives one row.
        domain::Device d;
        d.Id = util::NewUUID();
        d.DeviceId = req.device_id;
        d.DeviceOs = req.device_os;
        d.DeviceName = req.device_name;
        d.IpAddress = req.IpAddress;
        d.CreatedAt = std::chrono::system_clock::now();
        if (auto st = r_->DeviceRepository->Register(ctx, d); !st) {
            return hai::LogFail(ctx, "[ID:201319-1-451023]", st);
        }
        return domain::Ok();
    }

    Result<dto::DeviceData> Show(const base::Ctx& ctx, const std::string& peserta_id) override {
        auto d = r_->DeviceRepository->FindByPesertaId(ctx, peserta_id);
        if (!d) {
            return hai::LogFail(ctx, "[ID:201321-2-481023]", d);
        }
        dto::DeviceData out;
        out.device_os = d->DeviceOs;
        out.device_name = d->DeviceName;
        out.ip_address = d->IpAddress;
        out.peserta_id = d->PesertaId.value_or("");
        return out;
    }

    Status Verified(const base::Ctx& ctx, const std::string& key) override {
        auto found = r_->DeviceRepository->Verify(ctx, key, std::chrono::system_clock::now());
        if (!found) {
            // Staff must learn that the device is not verified: a failed
            // write is not answered as success.
            return hai::LogFail(ctx, "[ID:200015-1-555124]", found);
        }
        if (!*found) {
            return domain::ErrDataNotFound();
        }
        return domain::Ok();
    }

private:
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::DeviceService> NewDevice(container::Repository* r) {
    return std::make_unique<deviceService>(r);
}

}  // namespace service
