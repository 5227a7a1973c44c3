#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "domain/db.hpp"
#include "dto/device.hpp"
#include "internal/base/types.hpp"

namespace domain {

// The name the browser extension registers under; its registration needs
// the exam-browser secret.
inline constexpr const char* kExtensionDeviceName = "ChromeExtOrvandelCBT";

// A row of devices: one per device key.
struct Device {
    std::string Id;
    std::optional<std::string> PesertaId;  // bound by the last sign-in
    std::string DeviceId;                  // the key the client chose
    std::string DeviceOs;
    std::string DeviceName;
    std::string IpAddress;
    std::int64_t OutCount = 0;  // focus losses since the last registration or block
    base::NullTime LastVerifiedAt;
    base::NullTime CreatedAt;  // the last registration
};
BOOST_DESCRIBE_STRUCT(
    Device,
    (),
    (Id, PesertaId, DeviceId, DeviceOs, DeviceName, IpAddress, OutCount, LastVerifiedAt, CreatedAt))

class DeviceRepository {
public:
    virtual ~DeviceRepository() = default;
    // Inserts the row, or on a key that exists keeps its id and participant,
    // takes os, name and address, withdraws the verification and restarts
    // created_at; out_count restarts at 0 unless a participant is bound.
    virtual Status Register(Exec db, const Device& d) = 0;
    // Single-row reads answer the empty record (Id "") when nothing matches.
    virtual Result<Device> FindByDeviceId(Exec db, const std::string& key) = 0;
    // The newest registration bound to the participant.
    virtual Result<Device> FindByPesertaId(Exec db, const std::string& peserta_id) = 0;
    virtual Status BindPeserta(Exec db, const std::string& id, const std::string& peserta_id) = 0;
    // Marks the device of the key verified at `at`; false when no row holds
    // the key.
    virtual Result<bool> Verify(Exec db, const std::string& key, base::SystemTime at) = 0;
    // Releases every device bound to the participant.
    virtual Status VoidByPesertaId(Exec db, const std::string& peserta_id) = 0;
    virtual Status Delete(Exec db, const std::string& id) = 0;
    virtual Status DeleteAll(Exec db) = 0;
    // Counts one focus loss in the statement itself, so concurrent reports
    // lose none; answers the new count.
    virtual Result<std::int64_t> AddOutCount(Exec db, const std::string& id) = 0;
    // After a block: the device is unbound and its count starts again.
    virtual Status ReleaseBlocked(Exec db, const std::string& id) = 0;
};

class DeviceService {
public:
    virtual ~DeviceService() = default;
    virtual Status Store(const base::Ctx& ctx, const dto::DeviceReq& req) = 0;
    // The newest device bound to the participant; empty texts when none.
    virtual Result<dto::DeviceData> Show(const base::Ctx& ctx, const std::string& peserta_id) = 0;
    virtual Status Verified(const base::Ctx& ctx, const std::string& key) = 0;
};

}  // namespace domain
