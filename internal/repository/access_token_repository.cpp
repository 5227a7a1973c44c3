/*
 * Stores and looks up rows of personal_access_tokens, with the token's digest as the key for
 * reading or deleting one. Each method gives Run a lambda that holds its statement, and what Run
 * returns is the method's result. The kAccessTokens table object supplies the SQL for saving and
 * finding and turns rows into tokens.
 */
#include "internal/repository/access_token_repository.hpp"

#include "internal/component/rows.hpp"

namespace repository {

namespace {

using component::Db;
using domain::AccessToken;
using domain::Exec;
using domain::Result;
using domain::Status;

const component::Table<AccessToken> kAccessTokens("personal_access_tokens");

class accessTokenRepository final : public domain::AccessTokenRepository, component::PgRepository {
public:
    using PgRepository::PgRepository;

    Status Save(Exec db, AccessToken t) override {
        static const std::string sql = kAccessTokens.Insert(1);
        // t is a by-value copy, so fixing these two fields overrides what the caller put there
        // without changing the caller's token.
        t.TokenableType = "User";
        t.Name = "Personal Access Token";
        return Run(db, [&](Db& w) -> Status {
            component::Query(w, sql, kAccessTokens.Of(t));
            return domain::Ok();
        });
    }

    Result<AccessToken> FindByToken(Exec db, const std::string& digest) override {
        static const std::string sql = kAccessTokens.Select("WHERE token = $1 LIMIT 1");
        return Run(db, [&](Db& w) -> Result<AccessToken> {
            return kAccessTokens.First(w.ExecParams(sql, digest));
        });
    }

    Status DeleteByToken(Exec db, const std::string& digest) override {
        return Run(db, [&](Db& w) -> Status {
            // The count of deleted rows is not looked at, so a digest that matches nothing also
            // ends in Ok.
            w.ExecParams("DELETE FROM personal_access_tokens WHERE token = $1", digest);
            return domain::Ok();
        });
    }

    Result<std::vector<AccessToken>> FindByUserId(Exec db, const std::string& user_id) override {
        static const std::string sql = kAccessTokens.Select("WHERE tokenable_id = $1");
        return Run(db, [&](Db& w) -> Result<std::vector<AccessToken>> {
            return kAccessTokens.All(w.ExecParams(sql, user_id));
        });
    }
};

}  // namespace

std::unique_ptr<domain::AccessTokenRepository> NewAccessToken(
    std::shared_ptr<component::Pool> pool) {
    return std::make_unique<accessTokenRepository>(std::move(pool));
}

}  // namespace repository
