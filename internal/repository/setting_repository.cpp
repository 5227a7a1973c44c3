#include "internal/repository/setting_repository.hpp"

#include "internal/component/db_session.hpp"

namespace repository {

namespace {

std::vector<domain::Setting> Rows(const pqxx::result& rows) {
    std::vector<domain::Setting> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        out.push_back(
            {component::Col<std::string>(row, "code"), component::Col<std::string>(row, "value")});
    }
    return out;
}

class settingRepository final : public domain::SettingRepository {
public:
    explicit settingRepository(std::shared_ptr<component::Pool> pool) : pool_(std::move(pool)) {}

    domain::Result<std::vector<domain::Setting>> Find(const util::Ctx& ctx) override {
        return component::Run(*pool_, ctx,
                              [&](component::Db& w) -> domain::Result<std::vector<domain::Setting>> {
                                  return Rows(w.exec("SELECT code, value FROM settings"));
                              });
    }

    domain::Result<std::vector<domain::Setting>> FindByCodes(
        const util::Ctx& ctx, const std::vector<std::string>& codes) override {
        if (codes.empty()) {
            return std::vector<domain::Setting>{};
        }
        // Only the placeholders depend on the input, and only on its count.
        std::string sql = "SELECT code, value FROM settings WHERE code IN (";
        for (std::size_t i = 0; i < codes.size(); ++i) {
            sql += fmt::format("{}${}", i == 0 ? "" : ",", i + 1);
        }
        sql += ")";
        return component::Run(
            *pool_, ctx, [&](component::Db& w) -> domain::Result<std::vector<domain::Setting>> {
                return Rows(w.exec_params(sql, pqxx::prepare::make_dynamic_params(codes)));
            });
    }

    domain::Result<domain::Setting> FindByCode(const util::Ctx& ctx,
                                               const std::string& code) override {
        return component::Run(*pool_, ctx, [&](component::Db& w) -> domain::Result<domain::Setting> {
            auto rows = Rows(
                w.exec_params("SELECT code, value FROM settings WHERE code = $1 LIMIT 1", code));
            if (rows.empty()) {
                return domain::Setting{};
            }
            return rows.front();
        });
    }

    domain::Status Update(const util::Ctx& ctx, const domain::Setting& s) override {
        return component::Run(*pool_, ctx, [&](component::Db& w) -> domain::Status {
            w.exec_params("UPDATE settings SET value = $1 WHERE code = $2", s.value, s.code);
            return domain::Ok();
        });
    }

private:
    std::shared_ptr<component::Pool> pool_;
};

}  // namespace

std::unique_ptr<domain::SettingRepository> NewSetting(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<settingRepository>(std::move(pool));
}

}  // namespace repository
