/*
 * Declares how a matpel service is obtained; the repositories are passed by pointer.
 */
#pragma once

#include <memory>

#include "domain/matpel.hpp"

namespace container {
struct Repository;
}

namespace service {

std::unique_ptr<domain::MatpelService> NewMatpel(container::Repository* r);

}  // namespace service
