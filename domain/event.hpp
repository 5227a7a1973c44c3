#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "internal/base/types.hpp"

namespace domain {

// An exam event as far as room placements read it.
struct Event {
    std::string Id, Name;
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(Event, (), (Id, Name, CreatedAt, UpdatedAt))

class EventRepository {
public:
    virtual ~EventRepository() = default;
    // The empty record when no event has the id.
    virtual Result<Event> FindById(Exec db, const std::string& id) = 0;
    // No order; nothing for an empty list.
    virtual Result<std::vector<Event>> FindByIds(Exec db, const std::vector<std::string>& ids) = 0;
};

}  // namespace domain
