#pragma once

#include <boost/describe/class.hpp>
#include <string>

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
};

}  // namespace domain
