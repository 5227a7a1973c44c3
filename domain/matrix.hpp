#pragma once

#include <string>

#include "domain/result.hpp"
#include "internal/util/ctx.hpp"

namespace dto {

struct MatrixData {
    std::string server_time;
    std::string server_host;
    std::string zux_version;
};

}  // namespace dto

namespace domain {

inline constexpr const char* kVersion = "4.6.3-KORVELA-RELEASE";

class MatrixService {
public:
    virtual ~MatrixService() = default;
    virtual Result<dto::MatrixData> Index(const util::Ctx& ctx) = 0;
};

class EcosystemService {
public:
    virtual ~EcosystemService() = default;
    // Ends the process (status 55) when a required storage folder is missing.
    virtual void CheckLocalSetup() = 0;
};

}  // namespace domain
