/*
 * Implements four repositories over pqxx: access tokens, menus, links from roles to menus, and the
 * pesertas row that belongs to an API token. Methods that take just a Ctx work on the shared pool
 * through Run, while the ones ending in Tx ignore their Ctx and work in the caller's open
 * transaction through RunTx. The role menu methods of both kinds share InsertRoleMenus and
 * ReadRoleMenus, so links are written and read alike. A lookup of a single row that finds nothing
 * gives a default value in a successful result, not an error.
 */
#include "internal/repository/auth_repositories.hpp"

#include "internal/component/db_session.hpp"

namespace repository {

namespace {

using component::Col;
using component::Run;
using component::RunTx;
using domain::Result;
using domain::Status;

class accessTokenRepository final : public domain::AccessTokenRepository {
public:
    explicit accessTokenRepository(std::shared_ptr<component::Pool> p) : pool_(std::move(p)) {}

    Status Save(const util::Ctx& ctx, domain::AccessToken t) override {
        // Both fields are forced on the by-value copy, so what the caller set in them is not
        // stored and its own object stays as it was.
        t.TokenableType = "User";
        t.Name = "Personal Access Token";
        return Run(*pool_, ctx, [&](component::Db& w) -> Status {
            w.exec_params(
                "INSERT INTO personal_access_tokens (tokenable_type, tokenable_id, name, token, "
                "created_at, updated_at) VALUES ($1, $2, $3, $4, NULL, NULL)",
                t.TokenableType, t.TokenableId, t.Name, t.Token);
            return domain::Ok();
        });
    }

    Result<domain::AccessToken> FindByToken(const util::Ctx& ctx, const std::string& d) override {
        return Run(*pool_, ctx, [&](component::Db& w) -> Result<domain::AccessToken> {
            auto r = w.exec_params(
                "SELECT tokenable_type, tokenable_id, name, token FROM personal_access_tokens "
                "WHERE token = $1 LIMIT 1",
                d);
            // Returned default-constructed when no row matches, so a caller has to test the
            // fields, not the result, to tell an unknown digest.
            domain::AccessToken t;
            if (!r.empty()) {
                t = Read(r[0]);
            }
            return t;
        });
    }

    Status DeleteByToken(const util::Ctx& ctx, const std::string& d) override {
        return Run(*pool_, ctx, [&](component::Db& w) -> Status {
            w.exec_params("DELETE FROM personal_access_tokens WHERE token = $1", d);
            return domain::Ok();
        });
    }

    Result<std::vector<domain::AccessToken>> FindByUserId(const util::Ctx& ctx,
                                                          const std::string& id) override {
        return Run(*pool_, ctx, [&](component::Db& w) -> Result<std::vector<domain::AccessToken>> {
            auto r = w.exec_params(
                "SELECT tokenable_type, tokenable_id, name, token FROM personal_access_tokens "
                "WHERE tokenable_id = $1",
                id);
            std::vector<domain::AccessToken> out;
            for (const auto& row : r) {
                out.push_back(Read(row));
            }
            return out;
        });
    }

private:
    // Fills AccessToken by position, so the order here must follow the order of its members. The
    // columns are fetched by name, so a SELECT used with it has to return all four.
    static domain::AccessToken Read(const pqxx::row& r) {
        return {Col<std::string>(r, "tokenable_type"), Col<std::string>(r, "tokenable_id"),
                Col<std::string>(r, "name"), Col<std::string>(r, "token")};
    }
    // Shared ownership keeps the pool alive for as long as the repository exists.
    std::shared_ptr<component::Pool> pool_;
};

class menuRepository final : public domain::MenuRepository {
public:
    explicit menuRepository(std::shared_ptr<component::Pool> p) : pool_(std::move(p)) {}

    Result<std::vector<domain::Menu>> Find(const util::Ctx& ctx) override {
        return Run(*pool_, ctx, [&](component::Db& w) -> Result<std::vector<domain::Menu>> {
            // order is a reserved word in SQL and must stay in double quotes to be read as a
            // column name.
            auto r = w.exec("SELECT code, title FROM menus ORDER BY \"order\" ASC");
            std::vector<domain::Menu> out;
            for (const auto& row : r) {
                out.push_back({Col<std::string>(row, "code"), Col<std::string>(row, "title")});
            }
            return out;
        });
    }

private:
    std::shared_ptr<component::Pool> pool_;
};

std::vector<domain::RoleMenu> ReadRoleMenus(const pqxx::result& r) {
    std::vector<domain::RoleMenu> out;
    for (const auto& row : r) {
        out.push_back({Col<std::string>(row, "role_code"), Col<std::string>(row, "menu_code")});
    }
    return out;
}

void InsertRoleMenus(component::Db& w, const std::vector<domain::RoleMenu>& rows) {
    // Two text arrays unnested side by side: one statement, every value bound.
    std::vector<std::string> roles, codes;
    // Both arrays grow in step because unnest pairs them by position: links (A, x) and (A, y)
    // become {A, A} and {x, y}, which unnest turns back into two rows. An empty list inserts no
    // rows. As it is one statement, a single row that the database rejects keeps all of them out.
    for (const auto& r : rows) {
        roles.push_back(r.RoleCode);
        codes.push_back(r.MenuCode);
    }
    w.exec_params(
        "INSERT INTO role_menus (role_code, menu_code) "
        "SELECT * FROM unnest($1::text[], $2::text[])",
        component::TextArray(roles), component::TextArray(codes));
}

class roleMenuRepository final : public domain::RoleMenuRepository {
public:
    explicit roleMenuRepository(std::shared_ptr<component::Pool> p) : pool_(std::move(p)) {}

    Result<std::vector<domain::RoleMenu>> Find(const util::Ctx& ctx) override {
        return Run(*pool_, ctx, [&](component::Db& w) -> Result<std::vector<domain::RoleMenu>> {
            return ReadRoleMenus(
                w.exec("SELECT role_code, menu_code FROM role_menus ORDER BY role_code ASC"));
        });
    }

    Result<std::vector<domain::RoleMenu>> FindByRole(const util::Ctx& ctx,
                                                     const std::string& role) override {
        return Run(*pool_, ctx, [&](component::Db& w) -> Result<std::vector<domain::RoleMenu>> {
            return ByRole(w, role);
        });
    }

    Status Delete(const util::Ctx& ctx, const std::string& role) override {
        return Run(*pool_, ctx, [&](component::Db& w) -> Status {
            // Ok does not mean that a row was removed: a role without links gives the same result.
            w.exec_params("DELETE FROM role_menus WHERE role_code = $1", role);
            return domain::Ok();
        });
    }

    Status Save(const util::Ctx& ctx, const std::vector<domain::RoleMenu>& rows) override {
        return Run(*pool_, ctx, [&](component::Db& w) -> Status {
            InsertRoleMenus(w, rows);
            return domain::Ok();
        });
    }

    // Followed by SaveTx in the same transaction, this replaces a role's links in one step: other
    // sessions see the change at commit, and a rollback brings the old links back.
    Status DeleteByRoleTx(const util::Ctx&, domain::Tx& tx, const std::string& role) override {
        return RunTx(tx, [&](component::Db& w) -> Status {
            w.exec_params("DELETE FROM role_menus WHERE role_code = $1", role);
            return domain::Ok();
        });
    }

    Status SaveTx(const util::Ctx&, domain::Tx& tx,
                  const std::vector<domain::RoleMenu>& rows) override {
        return RunTx(tx, [&](component::Db& w) -> Status {
            InsertRoleMenus(w, rows);
            return domain::Ok();
        });
    }

    Result<std::vector<domain::RoleMenu>> FindByRoleTx(const util::Ctx&, domain::Tx& tx,
                                                       const std::string& role) override {
        return RunTx(tx, [&](component::Db& w) -> Result<std::vector<domain::RoleMenu>> {
            return ByRole(w, role);
        });
    }

    // Empties role_menus for every role. With SaveAllTx after it in the same transaction, the
    // whole table is swapped at commit.
    Status DeleteAllTx(const util::Ctx&, domain::Tx& tx) override {
        return RunTx(tx, [&](component::Db& w) -> Status {
            w.exec("DELETE FROM role_menus");
            return domain::Ok();
        });
    }

    // Works exactly as SaveTx does: it adds rows and removes none, so without DeleteAllTx before
    // it the old links remain.
    Status SaveAllTx(const util::Ctx&, domain::Tx& tx,
                     const std::vector<domain::RoleMenu>& rows) override {
        return RunTx(tx, [&](component::Db& w) -> Status {
            InsertRoleMenus(w, rows);
            return domain::Ok();
        });
    }

private:
    // Takes a Db, not a pool or a transaction, so that FindByRole and FindByRoleTx can run the
    // same query.
    static std::vector<domain::RoleMenu> ByRole(component::Db& w, const std::string& role) {
        return ReadRoleMenus(w.exec_params(
            "SELECT role_code, menu_code FROM role_menus WHERE role_code = $1", role));
    }
    std::shared_ptr<component::Pool> pool_;
};

class pesertaRepository final : public domain::PesertaRepository {
public:
    explicit pesertaRepository(std::shared_ptr<component::Pool> p) : pool_(std::move(p)) {}

    Result<domain::PesertaIdentity> FindByApiToken(const util::Ctx& ctx,
                                                   const std::string& digest) override {
        return Run(*pool_, ctx, [&](component::Db& w) -> Result<domain::PesertaIdentity> {
            auto r = w.exec_params(
                "SELECT id, nama, no_ujian, ava FROM pesertas WHERE api_token = $1 LIMIT 1",
                digest);
            // Returned untouched when no row matches; the result still counts as a success, so the
            // caller must look at a field such as Id.
            domain::PesertaIdentity p;
            if (!r.empty()) {
                p.Id = Col<std::string>(r[0], "id");
                p.Nama = Col<std::string>(r[0], "nama");
                p.NoUjian = Col<std::string>(r[0], "no_ujian");
                p.Ava = Col<std::string>(r[0], "ava");
            }
            return p;
        });
    }

private:
    std::shared_ptr<component::Pool> pool_;
};

}  // namespace

std::unique_ptr<domain::AccessTokenRepository> NewAccessToken(std::shared_ptr<component::Pool> p) {
    return std::make_unique<accessTokenRepository>(std::move(p));
}
std::unique_ptr<domain::MenuRepository> NewMenu(std::shared_ptr<component::Pool> p) {
    return std::make_unique<menuRepository>(std::move(p));
}
std::unique_ptr<domain::RoleMenuRepository> NewRoleMenu(std::shared_ptr<component::Pool> p) {
    return std::make_unique<roleMenuRepository>(std::move(p));
}
std::unique_ptr<domain::PesertaRepository> NewPeserta(std::shared_ptr<component::Pool> p) {
    return std::make_unique<pesertaRepository>(std::move(p));
}

}  // namespace repository
