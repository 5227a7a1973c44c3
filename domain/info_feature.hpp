#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "domain/db.hpp"

namespace domain {

// A row of `feature_infos`.
struct InfoFeature {
    std::int64_t id = 0;
    std::string name, code;
    std::string content;  // relative to the storage root
};
BOOST_DESCRIBE_STRUCT(InfoFeature, (), (id, name, code, content))

class InfoFeatureRepository {
public:
    virtual ~InfoFeatureRepository() = default;
    // In id order, so that "the row read last wins" for a repeated code means
    // the same row every time.
    virtual Result<std::vector<InfoFeature>> FindAll(Exec db) = 0;
};

class InfoFeatureService {
public:
    virtual ~InfoFeatureService() = default;
    // Feature code -> asset address of its information file.
    virtual Result<std::map<std::string, std::string>> Index(const base::Ctx& ctx) = 0;
};

}  // namespace domain
