/*
 * Keeps the live connections of participants and staff, and turns changes into JSON frames queued
 * to the staff connections. Registering a participant announces it and stores its frame;
 * registering a staff member replays the stored frames. Unregister only schedules a removal: the
 * timer thread later calls Remove, which announces the participant as offline unless a newer
 * connection has taken over. The registries sit behind mu_ and the removal queue behind tmu_, and
 * no method holds both at once.
 */
#include "internal/service/hub_service.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "dto/socket.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/record.hpp"

namespace service {

namespace {

using Conn = std::shared_ptr<web::WsConn>;
using Clock = std::chrono::steady_clock;

// Builds the envelope by hand so data may be any type WriteValue accepts; a device event gives
// {"event":"ch-dt","data":{...}}.
template <typename T>
std::string Frame(std::string_view event, const T& data) {
    std::string out = "{\"event\":";
    util::json::WriteValue(out, event);
    out += ",\"data\":";
    util::json::WriteValue(out, data);
    out.push_back('}');
    return out;
}

// Queues one frame; never waits.
void Push(const Conn& c, std::string frame) {
    if (c->Closed()) {
        hai::PlainInfo("client is closed, not sending message");
        return;
    }
    if (!c->Send(std::move(frame))) {
        hai::PlainAttr("WARN", "drop message: client too slow", "clientAddr", c->ClientIp());
    }
}

class hubService final : public HubService {
public:
    // Starting the thread here is sound only because timer_ is the last member declared: the
    // mutexes, queue and stop_ that RunTimer uses are initialised before it.
    explicit hubService(std::chrono::milliseconds delay)
        : delay_(delay), timer_([this] { RunTimer(); }) {}

    ~hubService() override {
        {
            // Set under tmu_, so RunTimer cannot check stop_ and then miss the wake-up. Removals
            // still queued are dropped without being announced.
            std::lock_guard<std::mutex> lock(tmu_);
            stop_ = true;
        }
        tcv_.notify_all();
        timer_.join();
    }

    void RegisterRanger(const Conn& c, dto::DeviceData data) override {
        data.is_active = true;
        data.is_focus = true;
        std::string frame = Frame(dto::kEventDevice, data);
        std::lock_guard<std::mutex> lock(mu_);
        // The newest connection of a participant wins. An older one stays in rangers_ until its
        // own removal, and this entry tells Remove that it was replaced.
        rev_[data.peserta_id] = c.get();
        hai::PlainAttr("INFO", "peserta connected", "pesertaId", data.peserta_id);
        for (const auto& [_, e] : evils_) {
            Push(e.conn, frame);
        }
        rangers_[c.get()] = {c, std::move(data), std::move(frame)};
    }

    void RegisterEvil(const Conn& c, dto::UserData user) override {
        std::vector<std::string> snapshot;
        std::lock_guard<std::mutex> lock(mu_);
        hai::PlainAttr("INFO", "admin connected", "userId", user.id);
        evils_[c.get()] = {c, std::move(user)};
        snapshot.reserve(rangers_.size());
        for (const auto& [_, r] : rangers_) {
            snapshot.push_back(r.frame);
        }
        // Queued whole, and under the lock: a new watcher sees every
        // connected participant however many there are, and no later change
        // of one of them can overtake the snapshot.
        if (!snapshot.empty() && !c->SendBurst(std::move(snapshot))) {
            hai::PlainInfo("client is closed, not sending message");
        }
    }

    void Unregister(const Conn& c) override {
        {
            // The entry stays in its registry for now; this lookup only logs and filters out
            // connections that were never registered or are already gone.
            std::lock_guard<std::mutex> lock(mu_);
            if (auto it = rangers_.find(c.get()); it != rangers_.end()) {
                hai::PlainAttr("INFO", "connection peserta will be unregistered", "pesertaId",
                               it->second.data.peserta_id);
            } else if (auto e = evils_.find(c.get()); e != evils_.end()) {
                hai::PlainAttr("INFO", "connection admin will be unregistered", "userId",
                               e->second.user.id);
            } else {
                return;
            }
        }
        {
            std::lock_guard<std::mutex> lock(tmu_);
            // Queuing the same connection twice does no harm, as the second Remove finds nothing.
            // The shared pointer keeps the address, used as map key, from being reused meanwhile.
            due_.emplace(Clock::now() + delay_, c);
        }
        tcv_.notify_all();
    }

    void FocusChanged(const std::string& peserta_id, bool is_focus) override {
        hai::PlainAttr("INFO", "peserta focus changed", "pesertaId", peserta_id, "isFocus",
                       is_focus);
        Broadcast(Frame(dto::kEventFocus, dto::FocusPesertaData{peserta_id, is_focus}));
    }

    void Blocked(const std::string& peserta_id, const std::string& reason) override {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (auto it = rev_.find(peserta_id); it != rev_.end()) {
                // The participant gets the reason as data, while staff get the id under the same
                // event name. at() throws on a missing key, so rev_ and rangers_ must change
                // together.
                Push(rangers_.at(it->second).conn, Frame(dto::kEventBlocked, reason));
            }
        }
        hai::PlainAttr("INFO", "peserta blocked", "pesertaId", peserta_id);
        // Broadcast locks mu_ itself and the mutex is not recursive, so the block above must have
        // released it.
        Broadcast(Frame(dto::kEventBlocked, dto::FocusPesertaData{peserta_id, false}));
    }

private:
    struct Ranger {
        Conn conn;
        dto::DeviceData data;
        std::string frame;  // its "ch-dt", made once for every snapshot
    };
    struct Evil {
        Conn conn;
        dto::UserData user;
    };

    void Broadcast(const std::string& frame) {
        std::lock_guard<std::mutex> lock(mu_);
        for (const auto& [_, e] : evils_) {
            Push(e.conn, frame);
        }
    }

    void Remove(const Conn& c) {
        std::lock_guard<std::mutex> lock(mu_);
        if (auto it = rangers_.find(c.get()); it != rangers_.end()) {
            // Copied because the erase below destroys the entry, while the id and the offline
            // frame are still needed.
            dto::DeviceData data = it->second.data;
            rangers_.erase(it);
            auto rev = rev_.find(data.peserta_id);
            if (rev == rev_.end() || rev->second != c.get()) {
                return;  // a newer connection of the participant is registered
            }
            rev_.erase(rev);
            hai::PlainAttr("INFO", "peserta disconnected", "pesertaId", data.peserta_id);
            data.is_active = false;
            data.is_focus = false;
            std::string frame = Frame(dto::kEventDevice, data);
            for (const auto& [_, e] : evils_) {
                Push(e.conn, frame);
            }
            return;
        }
        if (auto it = evils_.find(c.get()); it != evils_.end()) {
            hai::PlainAttr("INFO", "admin disconnected", "userId", it->second.user.id);
            evils_.erase(it);
        }
    }

    void RunTimer() {
        std::unique_lock<std::mutex> lock(tmu_);
        while (!stop_) {
            if (due_.empty()) {
                tcv_.wait(lock);
                continue;
            }
            // The multimap is sorted by due time, so the first entry is the earliest. Each wait
            // ends in continue, which checks stop_ and the queue again after a spurious or early
            // wake-up.
            auto first = due_.begin();
            if (Clock::now() < first->first) {
                tcv_.wait_until(lock, first->first);
                continue;
            }
            Conn c = std::move(first->second);
            due_.erase(first);
            // Released so that Remove takes mu_ without tmu_ held and Unregister is not blocked.
            // The reset below also comes before relocking, since dropping the last reference may
            // destroy the connection.
            lock.unlock();
            Remove(c);
            c.reset();
            lock.lock();
        }
    }

    const std::chrono::milliseconds delay_;
    // Guards the three registries; taken before no other lock.
    std::mutex mu_;
    std::unordered_map<const web::WsConn*, Ranger> rangers_;
    std::unordered_map<std::string, const web::WsConn*> rev_;
    std::unordered_map<const web::WsConn*, Evil> evils_;

    std::mutex tmu_;
    std::condition_variable tcv_;
    std::multimap<Clock::time_point, Conn> due_;
    bool stop_ = false;
    std::thread timer_;
};

}  // namespace

std::unique_ptr<HubService> NewHub(std::chrono::milliseconds unregister_delay) {
    return std::make_unique<hubService>(unregister_delay);
}

}  // namespace service
