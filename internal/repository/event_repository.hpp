/*
 * Offers the factory for the database-backed store of events and their schedules.
 */
#pragma once

#include <memory>

#include "domain/event.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::EventRepository> NewEvent(std::shared_ptr<component::Pool> pool);

}  // namespace repository
