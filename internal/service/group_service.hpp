/*
 * Declares the factory for the group service over the repository container.
 */
#pragma once

#include <memory>

#include "domain/group.hpp"

namespace container {
struct Repository;
}

namespace service {

std::unique_ptr<domain::GroupService> NewGroup(container::Repository* r);

}  // namespace service
