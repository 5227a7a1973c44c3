/*
 * Declares the factory that gives its caller sole ownership of a domain::EventService.
 */
#pragma once

#include <memory>

#include "domain/event.hpp"

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

std::unique_ptr<domain::EventService> NewEventUjian(container::Repository* r, container::Helper* h);

}  // namespace service
