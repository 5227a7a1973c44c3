#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <string>
#include <string_view>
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
// The packages of public settings (GET /api/v1/settings?pc=): each names
// the settings a front end reads before anyone signs in.
struct SettingPackage {
    std::string_view code;
    std::array<std::string_view, 8> settings;  // "" past the package's last
};
inline constexpr std::string_view kAdminPackage = "vvFPPTu-dashboard-admin";
inline constexpr std::string_view kExamSitePackage = "or1F6hqi-exam-site";
inline constexpr std::array<SettingPackage, 2> kSettingPackages{{
    {kAdminPackage,
     {"INSTANT_NAME", "INSTANT_CITY", "INSTANT_LOGO_1712LGX", "INSTANT_KOP_1712LGX"}},
    {kExamSitePackage,
     {"INSTANT_NAME", "INSTANT_CITY", "INSTANT_LOGO_1712LGX", "EXAM_TEXT_WELCOME_PARSEDXX88",
      "EXAM_TEXT_FINISH_PARSEDXX88", "EXAM_THEME", "SECRET_ZUX_LOGOUT_ACTIVE", "AUTO_BLOCK"}},
}};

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
