/*
 * Reads the whole menus table, sorted by its order column, and offers no writes. The query runs
 * through Run on the caller's Exec.
 */
#include "internal/repository/menu_repository.hpp"

#include "internal/component/rows.hpp"

namespace repository {

namespace {

using domain::Menu;

const component::Table<Menu> kMenus("menus");

class menuRepository final : public domain::MenuRepository, component::PgRepository {
public:
    using PgRepository::PgRepository;

    domain::Result<std::vector<Menu>> Find(domain::Exec db) override {
        // The column name is quoted because ORDER is a reserved word in SQL; unquoted, the
        // statement would not parse.
        static const std::string sql = kMenus.Select("ORDER BY \"order\" ASC");
        return Run(db, [&](component::Db& w) -> domain::Result<std::vector<Menu>> {
            return kMenus.All(w.Exec(sql));
        });
    }
};

}  // namespace

std::unique_ptr<domain::MenuRepository> NewMenu(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<menuRepository>(std::move(pool));
}

}  // namespace repository
