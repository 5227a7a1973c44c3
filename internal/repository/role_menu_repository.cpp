/*
 * Keeps the pairs of role and menu codes in the role_menus table. Reads select through kRoleMenus
 * and map the rows to records, while deletes and the insert are written out by hand; all of them
 * run inside the inherited Run. Save only adds pairs, so replacing a role's menus takes
 * DeleteByRole first and Save after it.
 */
#include "internal/repository/role_menu_repository.hpp"

#include "internal/component/rows.hpp"

namespace repository {

namespace {

using component::Db;
using domain::Exec;
using domain::Result;
using domain::RoleMenu;
using domain::Status;

const component::Table<RoleMenu> kRoleMenus("role_menus");

class roleMenuRepository final : public domain::RoleMenuRepository, component::PgRepository {
public:
    using PgRepository::PgRepository;

    Result<std::vector<RoleMenu>> Find(Exec db) override {
        static const std::string sql = kRoleMenus.Select("ORDER BY role_code ASC");
        return Run(db, [&](Db& w) -> Result<std::vector<RoleMenu>> {
            return kRoleMenus.All(w.Exec(sql));
        });
    }

    Result<std::vector<RoleMenu>> FindByRole(Exec db, const std::string& role) override {
        static const std::string sql = kRoleMenus.Select("WHERE role_code = $1");
        return Run(db, [&](Db& w) -> Result<std::vector<RoleMenu>> {
            return kRoleMenus.All(w.ExecParams(sql, role));
        });
    }

    Status DeleteByRole(Exec db, const std::string& role) override {
        return Run(db, [&](Db& w) -> Status {
            // The number of deleted rows is not looked at: a role without menus gives Ok as well.
            w.ExecParams("DELETE FROM role_menus WHERE role_code = $1", role);
            return domain::Ok();
        });
    }

    Status DeleteAll(Exec db) override {
        return Run(db, [&](Db& w) -> Status {
            w.Exec("DELETE FROM role_menus");
            return domain::Ok();
        });
    }

    Status Save(Exec db, const std::vector<RoleMenu>& rows) override {
        // Nothing to insert: answers before a connection is asked for.
        if (rows.empty()) {
            return domain::Ok();
        }
        // Two text arrays unnested side by side: one statement, every value
        // bound, whatever the number of rows.
        std::vector<std::string> roles, codes;
        // Filled in one loop so that both arrays have the same length and position i of each
        // belongs to one row. Rows (A, x) and (A, y) give {A, A} and {x, y}, which unnest pairs up
        // again; were one array shorter, PostgreSQL would fill its missing places with NULL.
        for (const auto& r : rows) {
            roles.push_back(r.RoleCode);
            codes.push_back(r.MenuCode);
        }
        return Run(db, [&](Db& w) -> Status {
            w.ExecParams(
                "INSERT INTO role_menus (role_code, menu_code) "
                "SELECT * FROM unnest($1::text[], $2::text[])",
                component::TextArray(roles), component::TextArray(codes));
            return domain::Ok();
        });
    }
};

}  // namespace

std::unique_ptr<domain::RoleMenuRepository> NewRoleMenu(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<roleMenuRepository>(std::move(pool));
}

}  // namespace repository
