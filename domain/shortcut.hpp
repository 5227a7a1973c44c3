#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/result.hpp"
#include "internal/util/ctx.hpp"

namespace dto {

struct ShortcutRequest {
    std::string name;
    std::string destination;
    std::string icon64;  // a PNG or JPEG data URI, or empty
};

struct ShortcutData {
    std::string id;
    std::string name;
    std::string destination;
    std::string icon;  // the icon's asset address, or empty
};

}  // namespace dto

namespace domain {

// A row of `shortcuts`.
struct Shortcut {
    std::string id;
    std::string user_id;
    std::string name;
    std::string destination;
    std::optional<std::string> icon;  // relative to the storage root
};

// A row of `feature_infos`.
struct InfoFeature {
    std::int64_t id = 0;
    std::string name;
    std::string code;
    std::string content;  // relative to the storage root
};

class ShortcutRepository {
public:
    virtual ~ShortcutRepository() = default;
    virtual Result<std::vector<Shortcut>> FindByUserId(const util::Ctx& ctx,
                                                       const std::string& user_id) = 0;
    virtual Status Save(const util::Ctx& ctx, const Shortcut& shortcut) = 0;
    // No such row is no error.
    virtual Status DeleteByIdAndUserId(const util::Ctx& ctx,
                                       const std::string& id,
                                       const std::string& user_id) = 0;
};

// Every call works on the shortcuts of the staff user on the ctx.
class ShortcutService {
public:
    virtual ~ShortcutService() = default;
    virtual Result<std::vector<dto::ShortcutData>> Index(const util::Ctx& ctx) = 0;
    virtual Status Create(const util::Ctx& ctx, const dto::ShortcutRequest& req) = 0;
    virtual Status Delete(const util::Ctx& ctx, const std::string& id) = 0;
};

class InfoFeatureRepository {
public:
    virtual ~InfoFeatureRepository() = default;
    virtual Result<std::vector<InfoFeature>> FindAll(const util::Ctx& ctx) = 0;
};

class InfoFeatureService {
public:
    virtual ~InfoFeatureService() = default;
    // Feature code -> asset address of its information file.
    virtual Result<std::map<std::string, std::string>> Index(const util::Ctx& ctx) = 0;
};

}  // namespace domain
