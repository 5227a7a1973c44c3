#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/event_ujian.hpp"
#include "dto/event_ujian_req.hpp"
#include "dto/pagination.hpp"
#include "dto/peserta.hpp"
#include "internal/base/types.hpp"

namespace domain {

struct Event {
    std::string Id, Name;
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(Event, (), (Id, Name, CreatedAt, UpdatedAt))

// The columns of an event's schedules that the event list and the student
// cards show.
struct EventJadwal {
    std::string Id;
    std::optional<std::string> EventId;
    std::string Alias, Tanggal, Mulai, MulaiSesi;
};
BOOST_DESCRIBE_STRUCT(EventJadwal, (), (Id, EventId, Alias, Tanggal, Mulai, MulaiSesi))

class EventRepository {
public:
    virtual ~EventRepository() = default;
    // Newest first.
    virtual Result<std::vector<Event>> Find(Exec db) = 0;
    // The empty record when no event has the id.
    virtual Result<Event> FindById(Exec db, const std::string& id) = 0;
    virtual Result<std::vector<Event>> FindByIds(Exec db, const std::vector<std::string>& ids) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status Save(Exec db, const std::vector<Event>& list) = 0;
    virtual Status Update(Exec db, const Event& e) = 0;
    virtual Status DeleteById(Exec db, const std::string& id) = 0;
    virtual Status DeleteAll(Exec db) = 0;
    // The schedules of the events, by tanggal ascending.
    virtual Result<std::vector<EventJadwal>> FindJadwals(
        Exec db, const std::vector<std::string>& event_ids) = 0;
};

class EventService {
public:
    virtual ~EventService() = default;
    // Newest first; nullopt (JSON null) when there is no event.
    virtual Result<std::optional<std::vector<dto::EventUjianData>>> Select(
        const base::Ctx& ctx) = 0;
    virtual Result<std::vector<dto::EventUjianView1>> Index(const base::Ctx& ctx) = 0;
    virtual Status Store(const base::Ctx& ctx, const dto::EventUjianReq& req) = 0;
    // req.id names the event.
    virtual Status Update(const base::Ctx& ctx, const dto::EventUjianReq& req) = 0;
    virtual Status Delete(const base::Ctx& ctx, const std::string& id) = 0;
    virtual Result<dto::Pagination<dto::StudentCard>> StudentCard(const base::Ctx& ctx,
                                                                  const std::string& event_id,
                                                                  dto::QueryPeserta q) = 0;
};

}  // namespace domain
