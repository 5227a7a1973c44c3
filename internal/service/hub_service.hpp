#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "dto/auth.hpp"
#include "dto/device.hpp"
#include "internal/http/web.hpp"

namespace service {

// The live supervision hub: the registered participant ("ranger") and staff
// ("evil") connections, and the frames staff and participants are told.
// Every method returns at once; frames go through each connection's own
// bounded queue, so a slow client never holds up the hub or another client.
class HubService {
public:
    virtual ~HubService() = default;
    virtual void RegisterRanger(const std::shared_ptr<web::WsConn>& c, dto::DeviceData data) = 0;
    virtual void RegisterEvil(const std::shared_ptr<web::WsConn>& c, dto::UserData user) = 0;
    // The connection leaves the registries a few seconds after it ended, so a
    // participant who reconnects at once is never shown offline.
    virtual void Unregister(const std::shared_ptr<web::WsConn>& c) = 0;
    virtual void FocusChanged(const std::string& peserta_id, bool is_focus) = 0;
    virtual void Blocked(const std::string& peserta_id, const std::string& reason) = 0;
};

std::unique_ptr<HubService> NewHub(std::chrono::milliseconds unregister_delay);

}  // namespace service
