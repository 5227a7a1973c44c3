/*
 * Declares the factory that gives the rooms table's repository as its domain interface.
 */
#pragma once

#include <memory>

#include "domain/room.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::RoomRepository> NewRoom(std::shared_ptr<component::Pool> pool);

}  // namespace repository
