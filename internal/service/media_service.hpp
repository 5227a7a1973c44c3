/*
 * Declares the factory for the media service.
 */
#pragma once

#include <memory>

#include "domain/media.hpp"
#include "internal/config/config.hpp"

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

// The service keeps all three pointers without owning them, so their targets must outlive it.
std::unique_ptr<domain::MediaService> NewMedia(container::Repository* r,
                                               container::Helper* h,
                                               const config::Config* c);

}  // namespace service
