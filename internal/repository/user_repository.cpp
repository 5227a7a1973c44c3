/*
 * Reads and writes the users table, one SQL statement per method. The statements run on the
 * executor the caller passes in, through Run or, for Save, through InsertAll. The SELECT and
 * UPDATE texts are built from the kUsers table description on first use and then kept. Both
 * finders that take a list share ListBy, which binds the list as a single array.
 */
#include "internal/repository/user_repository.hpp"

#include "internal/component/rows.hpp"

namespace repository {

namespace {

using component::Db;
using component::Query;
using domain::Exec;
using domain::Result;
using domain::Status;
using domain::User;

const component::Table<User> kUsers("users");

class userRepository final : public domain::UserRepository, component::PgRepository {
public:
    explicit userRepository(std::shared_ptr<component::Pool> pool)
        : PgRepository(std::move(pool)) {}

    Result<std::vector<User>> Find(Exec db) override {
        static const std::string sql = kUsers.Select("ORDER BY name ASC");
        return Run(db, [&](Db& w) -> Result<std::vector<User>> { return kUsers.All(w.Exec(sql)); });
    }

    Result<User> FindByEmail(Exec db, const std::string& email) override {
        static const std::string sql = kUsers.Select("WHERE email = $1 LIMIT 1");
        return Run(db,
                   [&](Db& w) -> Result<User> { return kUsers.First(w.ExecParams(sql, email)); });
    }

    Result<std::vector<User>> FindByEmails(Exec db,
                                           const std::vector<std::string>& emails) override {
        // The list travels as one text[] parameter, so the statement is the same for any number of
        // emails. The rows come in no promised order, an email without a row is simply missing,
        // and one given twice does not repeat its row.
        static const std::string sql = kUsers.Select("WHERE email = ANY($1::text[])");
        return ListBy(db, sql, emails);
    }

    Result<User> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kUsers.Select("WHERE id = $1 LIMIT 1");
        return Run(db, [&](Db& w) -> Result<User> { return kUsers.First(w.ExecParams(sql, id)); });
    }

    Result<std::vector<User>> FindByIds(Exec db, const std::vector<std::string>& ids) override {
        static const std::string sql = kUsers.Select("WHERE id = ANY($1::text[])");
        return ListBy(db, sql, ids);
    }

    Status Save(Exec db, const std::vector<User>& list) override {
        return InsertAll(db, kUsers, list);
    }

    Status Update(Exec db, const User& u) override {
        // $1 is the first value bound, so the list from kUsers.Of has to begin with the id.
        static const std::string sql = kUsers.Update("WHERE id = $1");
        return Run(db, [&](Db& w) -> Status {
            Query(w, sql, kUsers.Of(u));
            return domain::Ok();
        });
    }

    Status DeleteById(Exec db, const std::string& id) override {
        return Run(db, [&](Db& w) -> Status {
            // An id without a row deletes nothing, which SQL does not treat as an error.
            w.ExecParams("DELETE FROM users WHERE id = $1", id);
            return domain::Ok();
        });
    }

    Status DeleteAll(Exec db) override {
        return Run(db, [&](Db& w) -> Status {
            w.Exec("DELETE FROM users");
            return domain::Ok();
        });
    }

private:
    // sql must take exactly one parameter, the text array, as $1.
    Result<std::vector<User>> ListBy(Exec db,
                                     const std::string& sql,
                                     const std::vector<std::string>& values) {
        // Nothing can match an empty list, so it is answered without a query.
        if (values.empty()) {
            return std::vector<User>{};
        }
        return Run(db, [&](Db& w) -> Result<std::vector<User>> {
            return kUsers.All(w.ExecParams(sql, component::TextArray(values)));
        });
    }
};

}  // namespace

std::unique_ptr<domain::UserRepository> NewUser(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<userRepository>(std::move(pool));
}

}  // namespace repository
