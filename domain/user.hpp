#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/user.hpp"

namespace domain {

// A row of users; in field-name JSON (the cached identity, backups) the keys
// are the member names.
struct User {
    std::string Id, Name, Email;
    std::string Password;  // bcrypt hash
    std::string Role;
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(User, (), (Id, Name, Email, Password, Role, CreatedAt, UpdatedAt))

class UserRepository {
public:
    virtual ~UserRepository() = default;
    // Ordered by name.
    virtual Result<std::vector<User>> Find(Exec db) = 0;
    // The empty record (Id "") when no row matches.
    virtual Result<User> FindByEmail(Exec db, const std::string& email) = 0;
    virtual Result<std::vector<User>> FindByEmails(Exec db,
                                                   const std::vector<std::string>& emails) = 0;
    virtual Result<User> FindById(Exec db, const std::string& id) = 0;
    virtual Result<std::vector<User>> FindByIds(Exec db, const std::vector<std::string>& ids) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status Save(Exec db, const std::vector<User>& list) = 0;
    virtual Status Update(Exec db, const User& u) = 0;
    virtual Status DeleteById(Exec db, const std::string& id) = 0;
    virtual Status DeleteAll(Exec db) = 0;
};

class UserService {
public:
    virtual ~UserService() = default;
    // Ordered by name.
    virtual Result<std::vector<dto::UserShort>> Select(const base::Ctx& ctx) = 0;
    virtual Result<std::vector<dto::UserDataView1>> Index(const base::Ctx& ctx) = 0;
    virtual Status Store(const base::Ctx& ctx, const dto::UserReq& req) = 0;
    // req.id names the account.
    virtual Status Update(const base::Ctx& ctx, const dto::UserReq& req) = 0;
    // One id, or several joined by ",".
    virtual Status Delete(const base::Ctx& ctx, const std::string& ids) = 0;
    virtual Status StoreFromExcel(const base::Ctx& ctx, const std::string& path) = 0;
};

}  // namespace domain
