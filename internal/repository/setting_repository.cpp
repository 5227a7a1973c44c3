/*
 * Reads settings, all of them or by code, and changes their values. Reads go through kSettings,
 * which supplies the SELECT and maps the rows, inside the inherited Run. There is no insert or
 * delete here: rows of the settings table have to exist before Update can change them.
 */
#include "internal/repository/setting_repository.hpp"

#include "internal/component/rows.hpp"

namespace repository {

namespace {

using component::Db;
using domain::Exec;
using domain::Result;
using domain::Setting;

const component::Table<Setting> kSettings("settings");

class settingRepository final : public domain::SettingRepository, component::PgRepository {
public:
    using PgRepository::PgRepository;

    Result<std::vector<Setting>> Find(Exec db) override {
        static const std::string sql = kSettings.Select("");
        return Run(
            db, [&](Db& w) -> Result<std::vector<Setting>> { return kSettings.All(w.Exec(sql)); });
    }

    Result<std::vector<Setting>> FindByCodes(Exec db,
                                             const std::vector<std::string>& codes) override {
        // An empty list matches no code, so no connection is asked for.
        if (codes.empty()) {
            return std::vector<Setting>{};
        }
        // Codes without a row are left out and the order is open: callers look results up by code,
        // not by position.
        static const std::string sql = kSettings.Select("WHERE code = ANY($1::text[])");
        return Run(db, [&](Db& w) -> Result<std::vector<Setting>> {
            return kSettings.All(w.ExecParams(sql, component::TextArray(codes)));
        });
    }

    Result<Setting> FindByCode(Exec db, const std::string& code) override {
        static const std::string sql = kSettings.Select("WHERE code = $1 LIMIT 1");
        return Run(
            db, [&](Db& w) -> Result<Setting> { return kSettings.First(w.ExecParams(sql, code)); });
    }

    domain::Status Update(Exec db, const Setting& s) override {
        return Run(db, [&](Db& w) -> domain::Status {
            // Writes the value column alone, whatever else s holds. A code that is not in the
            // table changes no row and still gives Ok.
            w.ExecParams("UPDATE settings SET value = $1 WHERE code = $2", s.value, s.code);
            return domain::Ok();
        });
    }
};

}  // namespace

std::unique_ptr<domain::SettingRepository> NewSetting(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<settingRepository>(std::move(pool));
}

}  // namespace repository
