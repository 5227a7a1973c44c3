/*
 * Declares the factory that gives the sesi_schedules table's repository as its domain interface.
 */
#pragma once

#include <memory>

#include "domain/sesi_schedule.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::SesiScheduleRepository> NewSesiSchedule(
    std::shared_ptr<component::Pool> pool);

}  // namespace repository
