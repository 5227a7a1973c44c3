#pragma once

// The three records of interfaces, built once at start and never changed.
// Each field is named after its interface.

#include <memory>

#include "domain/cache.hpp"
#include "domain/db.hpp"
#include "domain/matrix.hpp"

namespace container {

struct Repository {
    std::unique_ptr<domain::CacheRepository> CacheGeneralRepository;
    std::unique_ptr<domain::CacheRepository> CacheExamRepository;
    std::unique_ptr<domain::DbRepository> DbRepository;
};

struct Helper {};

struct Service {
    std::unique_ptr<domain::EcosystemService> EcosystemService;
    std::unique_ptr<domain::MatrixService> MatrixService;
};

}  // namespace container
