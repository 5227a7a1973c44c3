#pragma once

#include <memory>

#include "domain/evaluate.hpp"
#include "internal/component/database.hpp"

namespace container {
struct Repository;
}

namespace helper {

// With exam_cache, finishing from the pool reads the schedule from the exam
// cache and the bank from its shared snapshot, as the paper reads do. The
// finishes of concurrent calls share pool's transactions.
std::unique_ptr<domain::EvaluateHelper> NewEvaluate(container::Repository* r,
                                                    std::shared_ptr<component::Pool> pool,
                                                    bool exam_cache = false);

}  // namespace helper
