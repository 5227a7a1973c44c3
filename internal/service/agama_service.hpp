/*
 * Declares the agama service's factory; the container needs only a forward declaration.
 */
#pragma once

#include <memory>

#include "domain/agama.hpp"

namespace container {
struct Repository;
}

namespace service {

std::unique_ptr<domain::AgamaService> NewAgama(container::Repository* r);

}  // namespace service
