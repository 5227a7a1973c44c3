#pragma once

#include <memory>

#include "domain/evaluation.hpp"

namespace config {
struct Config;
}  // namespace config

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service {

std::unique_ptr<domain::EvaluationService> NewEvaluation(container::Repository* r,
                                                         container::Helper* h,
                                                         const config::Config* cfg);

// 100 times the bigram similarity of two texts, by code points, case kept.
double BigramSimilarity(std::string_view a, std::string_view b);

}  // namespace service
