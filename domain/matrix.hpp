#pragma once

#include <string>

#include "domain/error.hpp"
#include "dto/matrix.hpp"
#include "internal/base/ctx.hpp"

namespace domain {

inline constexpr const char* kVersion = "4.6.3-KORVELA-RELEASE";

class MatrixService {
public:
    virtual ~MatrixService() = default;
    virtual Result<dto::MatrixData> Index(const base::Ctx& ctx) = 0;
};

class EcosystemService {
public:
    virtual ~EcosystemService() = default;
    // Ends the process (status 55) when a required storage folder is missing.
    virtual void CheckLocalSetup() = 0;
};

}  // namespace domain
