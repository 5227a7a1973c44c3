/*
 * Declares the factory that returns the session schedule service behind its domain interface.
 */
#pragma once

#include <memory>

#include "domain/sesi_schedule.hpp"

namespace container {
struct Repository;
}

namespace service {

std::unique_ptr<domain::SesiScheduleService> NewSesiSchedule(container::Repository* r);

}  // namespace service
