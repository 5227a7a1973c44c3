/*
 * Declares the factory for the info feature service, which needs both the repository and the
 * helper container.
 */
#pragma once

#include <memory>

#include "domain/info_feature.hpp"

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

std::unique_ptr<domain::InfoFeatureService> NewInfoFeature(container::Repository* r,
                                                           container::Helper* h);

}  // namespace service
