#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/setting.hpp"

namespace domain {

// A row of `settings`.
struct Setting {
    std::string code, value;
};
BOOST_DESCRIBE_STRUCT(Setting, (), (code, value))

// The code suffixes that give a setting's value a meaning.
inline constexpr const char* kSettingImageSuffix = "_1712LGX";
inline constexpr const char* kSettingHtmlSuffix = "_PARSEDXX88";
// The cache key prefix of a setting.
inline constexpr const char* kSettingCachePrefix = "zux-setting:";

class SettingRepository {
public:
    virtual ~SettingRepository() = default;
    virtual Result<std::vector<Setting>> Find(Exec db) = 0;
    // No codes give no rows.
    virtual Result<std::vector<Setting>> FindByCodes(Exec db,
                                                     const std::vector<std::string>& codes) = 0;
    // No row gives the empty record and no error.
    virtual Result<Setting> FindByCode(Exec db, const std::string& code) = 0;
    // Changes the value of an existing row; an unknown code changes nothing.
    virtual Status Update(Exec db, const Setting& setting) = 0;
};

// The settings cache that the exam routes and the exam-browser guard read.
// Values are cached in their stored form.
class SettingSingletonHelper {
public:
    virtual ~SettingSingletonHelper() = default;
    virtual Status Load(const base::Ctx& ctx) = 0;
    virtual Status Reload(const base::Ctx& ctx, const std::string& code) = 0;
    // The setting's value, "" when unknown.
    virtual std::string Get(const base::Ctx& ctx, const std::string& key) = 0;
};

class SettingService {
public:
    virtual ~SettingService() = default;
    virtual Result<std::vector<dto::SettingData>> Show(const base::Ctx& ctx,
                                                       const std::vector<std::string>& codes) = 0;
    virtual Result<std::vector<dto::SettingData>> PackagedSetting(const base::Ctx& ctx,
                                                                  const std::string& package) = 0;
    virtual Status Update(const base::Ctx& ctx, const std::vector<dto::SettingData>& settings) = 0;
    virtual Status ValidateSecret(const base::Ctx& ctx, const std::string& secret) = 0;
};

}  // namespace domain
