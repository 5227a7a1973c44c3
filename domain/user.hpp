#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "domain/result.hpp"
#include "dto/user_req.hpp"
#include "internal/util/ctx.hpp"
#include "internal/util/timefmt.hpp"

namespace dto {

struct UserShort {
    std::string id;
    std::string name;
    std::string email;
};

struct UserDataView1 {
    std::string id;
    std::string name;
    std::string email;
    std::string role;
    std::string created_at;  // always empty: the stored time is not shown
};

}  // namespace dto

namespace domain {

// A nullable timestamp column (UTC clock time).
using NullTime = std::optional<util::SystemTime>;

// A row of users.
struct User {
    std::string Id;
    std::string Name;
    std::string Email;
    std::string Password;  // bcrypt hash
    std::string Role;
    NullTime CreatedAt;
    NullTime UpdatedAt;
};

class UserRepository {
public:
    virtual ~UserRepository() = default;
    virtual Result<std::vector<User>> Find(const util::Ctx& ctx) = 0;
    // The empty record (Id "") when no row matches.
    virtual Result<User> FindByEmail(const util::Ctx& ctx, const std::string& email) = 0;
    virtual Result<std::vector<User>> FindByEmails(const util::Ctx& ctx,
                                                   const std::vector<std::string>& emails) = 0;
    virtual Result<User> FindById(const util::Ctx& ctx, const std::string& id) = 0;
    virtual Result<std::vector<User>> FindByIds(const util::Ctx& ctx,
                                                const std::vector<std::string>& ids) = 0;
    virtual Status Save(const util::Ctx& ctx, const User& u) = 0;
    virtual Status SaveAll(const util::Ctx& ctx, const std::vector<User>& list) = 0;
    virtual Status SaveAllTx(const util::Ctx& ctx, Tx& tx, const std::vector<User>& list) = 0;
    virtual Status Update(const util::Ctx& ctx, const User& u) = 0;
    virtual Status DeleteById(const util::Ctx& ctx, const std::string& id) = 0;
    virtual Status DeleteAllTx(const util::Ctx& ctx, Tx& tx) = 0;
};

// The JSON form of the row (field names as keys, nullable times as
// {"Time","Valid"}): the cached identity and the full backup use it.
std::string UserToJson(const User& u);
Result<User> UserFromJson(const std::string& json);

class UserService {
public:
    virtual ~UserService() = default;
    // Ordered by name.
    virtual Result<std::vector<dto::UserShort>> Select(const util::Ctx& ctx) = 0;
    virtual Result<std::vector<dto::UserDataView1>> Index(const util::Ctx& ctx) = 0;
    virtual Status Store(const util::Ctx& ctx, const dto::UserReq& req) = 0;
    // req.id names the account.
    virtual Status Update(const util::Ctx& ctx, const dto::UserReq& req) = 0;
    // One id, or several joined by ",".
    virtual Status Delete(const util::Ctx& ctx, const std::string& ids) = 0;
    virtual Status StoreFromExcel(const util::Ctx& ctx, const std::string& path) = 0;
};

}  // namespace domain
