/*
 * Runs the supervision websocket and takes the focus reports of exam devices. A socket request
 * passes Admit, which stores the identity behind its token in the request context; Open then reads
 * that context to register the connection with the hub, or closes it. Focus reports arrive over
 * HTTP: they are passed to the hub, counted per device, and block the participant once the limit
 * is reached. The hub exists only while the websocket is switched on, so each use of it depends on
 * that setting, whereas counting and blocking work without it.
 */
#include "internal/api/connection_api.hpp"

#include <charconv>
#include <chrono>
#include <string>
#include <vector>

#include "container/container.hpp"
#include "domain/auth.hpp"
#include "domain/device.hpp"
#include "domain/setting.hpp"
#include "dto/socket.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"
#include "internal/config/config.hpp"
#include "internal/config/test_settings.hpp"
#include "internal/service/hub_service.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/record.hpp"

namespace api {

namespace {

using std::chrono::seconds;

// Watching the room is the operator view's right.
constexpr const char* kWatchCode = "0014A";

// Splits at every separator and keeps empty pieces, so n separators give n + 1 pieces: "abc;00"
// gives "abc" and "00", "abc;" gives "abc" and an empty piece, and an empty text gives one empty
// piece.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto at = s.find(sep, start);
        if (at == std::string::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// The focus-loss limit; absent, unreadable or below 1 counts as 1.
std::int64_t MaxCounterOut(const std::string& text) {
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The end check refuses trailing characters: "12x" parses as 12 but stops before the x, so the
    // result is 1. A number too large for 64 bits sets ec and also gives 1, as does a leading
    // blank or plus sign, which from_chars does not accept.
    if (ec != std::errc() || end != text.data() + text.size() || n < 1) {
        return 1;
    }
    return n;
}

// One instance is shared by the socket and focus handlers. It keeps no state per request, since
// what Admit finds out travels to Open in the request context.
class connectionApi {
public:
    connectionApi(container::Repository* r,
                  container::Helper* h,
                  container::Service* s,
                  const config::Config* cfg,
                  std::shared_ptr<service::HubService> hub)
        : r_(r), h_(h), s_(s), ws_active_(cfg->Server.WebSocketActive), hub_(std::move(hub)) {}

    // Runs before the upgrade: a staff token without the watching right is
    // refused here with 403. Any other refused token is upgraded and then
    // closed at once, so the client learns nothing about which part failed.
    bool Admit(web::Request& req, web::Response& res) {
        auto parts = Split(req.Query("act"), ';');
        // Without a ";" there is no token kind to go by. The request is admitted with no identity
        // set, and Open closes it.
        if (parts.size() < 2) {
            return true;
        }
        auto ctx = req.Limit(seconds(15));
        // The second piece selects the kind of token: "abc;00" checks "abc" as a participant
        // token, and any other second piece checks it as a staff token.
        if (parts[1] == "00") {
            auto p = s_->AuthPesertaService->ValidateToken(ctx, parts[0]);
            if (!p.id.empty()) {
                req.ctx.peserta = std::make_shared<const dto::PesertaData>(std::move(p));
            }
            return true;
        }
        auto u = s_->AuthService->ValidateToken(ctx, parts[0]);
        if (u.id.empty()) {
            return true;
        }
        if (!s_->AuthService->AuthorizationCheck(ctx, u.role, kWatchCode)) {
            res.Status(403);
            return false;
        }
        // The move comes last because the role in u is still needed for the right check above.
        req.ctx.user = std::make_shared<const dto::UserData>(std::move(u));
        return true;
    }

    // Relies on Admit having run on the same request. The participant is looked at first, then the
    // staff user; a connection with neither is closed without reaching the hub.
    void Open(const std::shared_ptr<web::WsConn>& c, web::Request& req) {
        if (req.ctx.peserta) {
            auto ctx = req.Limit(seconds(15));
            auto dev = s_->DeviceService->Show(ctx, req.ctx.peserta->id);
            // The hub registers a participant together with device data, so a failed lookup ends
            // the connection.
            if (!dev) {
                c->Close();
                return;
            }
            dto::DeviceData data = *dev;
            // Changes only this copy, so that the hub gets the address of the present connection.
            data.ip_address = req.client_ip;
            hub_->RegisterRanger(c, std::move(data));
            return;
        }
        if (req.ctx.user) {
            hub_->RegisterEvil(c, *req.ctx.user);
            return;
        }
        c->Close();
    }

    void Message(const std::shared_ptr<web::WsConn>&, const std::string&) {
        // Clients have nothing to say over the socket; text frames are ignored.
    }

    // Static because it needs no instance: the note handler can call it without holding the shared
    // object.
    static void Note(web::WsNote what, const std::string& text) {
        switch (what) {
            case web::WsNote::kNotText:
                hai::PlainInfo("websocket message received of type");
                break;
            case web::WsNote::kPeerClosed:
                // Going away and abnormal closure are the everyday ends.
                if (text != "1001" && text != "1006") {
                    hai::PlainInfo("[ID:201321-1-541023] websocket connection closed");
                }
                break;
            case web::WsNote::kWriteFailed:
                hai::PlainError("write to connection failed: " + text, "M4OAM");
                break;
            case web::WsNote::kPingFailed:
                hai::PlainInfo("terminate stale/inactive WebSocket connections", "AN5KW");
                break;
        }
    }

    // Serves both focus routes. The steps are ordered: find the device's participant, tell the
    // hub, count the loss, block at the limit, then release the device. Each failure ends the
    // request, so a later step can rely on the earlier ones.
    void FocusChange(web::Request& req, web::Response& res, bool participant_route) {
        auto ctx = req.Limit(seconds(15));
        // Checked before the body is decoded: with any value but "Y" even a malformed report gets
        // 200, and nothing is counted or sent to the hub.
        if (h_->SettingSingletonHelper->Get(ctx, "AUTO_BLOCK") != "Y") {
            hai::Info(ctx, "[ID:X961] auto-block in-active");
            res.Status(200);
            return;
        }
        auto in = Decode<dto::FocusChange>(req, res);
        if (!in) {
            return;
        }
        auto dev = r_->DeviceRepository->FindByDeviceId(ctx, in->device_id);
        if (!dev) {
            Fail(res, dev.error());
            return;
        }
        std::string peserta_id = dev->PesertaId.value_or("");
        // A device without a participant, or on the participant route one that belongs to somebody
        // else, gets the same 200 as an accepted report, but nothing is recorded.
        if (peserta_id.empty() ||
            (participant_route && (!req.ctx.peserta || req.ctx.peserta->id != peserta_id))) {
            res.Status(200);
            return;
        }
        if (ws_active_) {
            hub_->FocusChanged(peserta_id, in->is_focus);
        }
        auto limit = MaxCounterOut(h_->SettingSingletonHelper->Get(ctx, "MAX_COUNTER_OUT"));
        // Regaining focus is of interest to the hub only; returning here keeps it out of the
        // count.
        if (in->is_focus) {
            res.Status(200);
            return;
        }
        auto count = r_->DeviceRepository->AddOutCount(ctx, dev->Id);
        if (!count) {
            hai::Error(ctx, "", count.error().What());
            Fail(res, count.error(), Answer::kBare500);
            return;
        }
        // With a limit of 3, a count of 2 passes and 3 blocks. Using >= rather than == means that
        // a count already past the limit, for instance after the limit was lowered, still blocks.
        if (*count >= limit) {
            auto reason = s_->AuthPesertaService->CounterBlock(ctx, peserta_id);
            if (!reason) {
                Fail(res, reason.error(), Answer::kBare500);
                return;
            }
            // Told only after the block succeeded, because the message carries the reason it
            // returned. If the release below fails, the hub has already been told although the
            // answer is 500.
            if (ws_active_) {
                hub_->Blocked(peserta_id, *reason);
            }
            if (auto st = r_->DeviceRepository->ReleaseBlocked(ctx, dev->Id); !st) {
                hai::Error(ctx, "", st.error().What());
                Fail(res, st.error(), Answer::kBare500);
                return;
            }
        }
        res.Status(200);
    }

private:
    // The three containers are borrowed and must outlive the handlers that share this object.
    container::Repository* r_;
    container::Helper* h_;
    container::Service* s_;
    // Follows the same setting that decides whether NewConnection creates the hub, so it guards
    // every use of hub_ in FocusChange; without the websocket hub_ is null.
    bool ws_active_;
    std::shared_ptr<service::HubService> hub_;
};

}  // namespace

void NewConnection(web::App& app,
                   container::Repository* r,
                   container::Helper* h,
                   container::Service* s,
                   const config::Config* cfg,
                   const middleware::Guards& g) {
    std::shared_ptr<service::HubService> hub;
    if (cfg->Server.WebSocketActive) {
        hub = service::NewHub(config::WsLeaveDelay());
    }
    // The handlers capture this pointer by value, which keeps the object alive after this function
    // returns.
    auto api = std::make_shared<connectionApi>(r, h, s, cfg, hub);
    if (hub) {
        app.RequireUpgrade("/ws");
        web::WsHandlers wh;
        wh.on_open = [api](const std::shared_ptr<web::WsConn>& c, web::Request& req) {
            api->Open(c, req);
        };
        wh.on_message = [api](const std::shared_ptr<web::WsConn>& c, std::string text) {
            api->Message(c, text);
        };
        wh.on_close = [hub](const std::shared_ptr<web::WsConn>& c) { hub->Unregister(c); };
        wh.on_note = [](const std::shared_ptr<web::WsConn>&, web::WsNote what, std::string text) {
            connectionApi::Note(what, text);
        };
        app.AddWebsocket("/ws/message", {[api](web::Request& req, web::Response& res) {
                             return api->Admit(req, res);
                         }},
                         std::move(wh));
    }
    Route(app, g, "POST", "/api/v1/zux-browser/focus-devices",
          [api](web::Request& req, web::Response& res) { api->FocusChange(req, res, false); });
    // True limits a report to the participant's own device: FocusChange compares the participant
    // in the request context with the one stored for the device.
    Route(app, g, "POST", "/api/v1/zux-browser/c-visibility",
          [api](web::Request& req, web::Response& res) { api->FocusChange(req, res, true); });
}

}  // namespace api
