#pragma once

#include <memory>

#include "domain/evaluate.hpp"

namespace container {
struct Repository;
}

namespace helper {

std::unique_ptr<domain::EvaluateHelper> NewEvaluate(container::Repository* r);

}  // namespace helper
