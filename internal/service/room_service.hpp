/*
 * Declares the factory that returns the room service behind its domain interface.
 */
#pragma once

#include <memory>

#include "domain/room.hpp"

namespace container {
struct Repository;
}

namespace service {

std::unique_ptr<domain::RoomService> NewRoom(container::Repository* r);

}  // namespace service
