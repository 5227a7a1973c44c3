#pragma once

#include <memory>

#include "domain/evaluate.hpp"

namespace container {
struct Repository;
}

namespace helper {

// With exam_cache, finishing from the pool reads the schedule from the exam
// cache and the bank from its shared snapshot, as the paper reads do.
std::unique_ptr<domain::EvaluateHelper> NewEvaluate(container::Repository* r,
                                                    bool exam_cache = false);

}  // namespace helper
