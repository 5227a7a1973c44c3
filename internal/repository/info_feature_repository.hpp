/*
 * Declares the factory for the feature info repository; the caller owns the result.
 */
#pragma once

#include <memory>

#include "domain/info_feature.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::InfoFeatureRepository> NewInfoFeature(
    std::shared_ptr<component::Pool> pool);

}  // namespace repository
