#include "internal/repository/user_repository.hpp"

#include "internal/component/db_session.hpp"

namespace repository {

namespace {

using domain::Result;
using domain::Status;
using domain::User;

// Times are read as microseconds since the epoch of the stored UTC clock time,
// so no session time zone can shift them.
constexpr const char* kColumns =
    "id, name, email, password, role, "
    "(extract(epoch from created_at) * 1000000)::bigint AS created_us, "
    "(extract(epoch from updated_at) * 1000000)::bigint AS updated_us";

domain::NullTime TimeCol(const pqxx::row& r, const char* name) {
    auto f = r[name];
    if (f.is_null()) {
        return std::nullopt;
    }
    long long us = 0;
    f.to(us);
    return util::SystemTime(std::chrono::microseconds(us));
}

User FromRow(const pqxx::row& r) {
    User u;
    u.Id = component::Col<std::string>(r, "id");
    u.Name = component::Col<std::string>(r, "name");
    u.Email = component::Col<std::string>(r, "email");
    u.Password = component::Col<std::string>(r, "password");
    u.Role = component::Col<std::string>(r, "role");
    u.CreatedAt = TimeCol(r, "created_us");
    u.UpdatedAt = TimeCol(r, "updated_us");
    return u;
}

std::vector<User> FromResult(const pqxx::result& res) {
    std::vector<User> out;
    out.reserve(res.size());
    for (const auto& row : res) {
        out.push_back(FromRow(row));
    }
    return out;
}

// A NULL time travels as "" and becomes NULL through NULLIF in the statement.
std::string TimeParam(const domain::NullTime& t) {
    return t ? util::FormatRFC3339UTC(*t) : std::string();
}

constexpr const char* kInsertHead =
    "INSERT INTO users (id, name, email, password, role, created_at, updated_at) VALUES ";

// "($1,...,$7),($8,...)" for n rows, with the values in the same order.
std::pair<std::string, std::vector<std::string>> InsertValues(const std::vector<User>& list) {
    std::string sql = kInsertHead;
    std::vector<std::string> params;
    params.reserve(list.size() * 7);
    int n = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const User& u = list[i];
        if (i > 0) {
            sql += ",";
        }
        sql +=
            fmt::format("(${},${},${},${},${},NULLIF(${},'')::timestamp,NULLIF(${},'')::timestamp)",
                        n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7);
        n += 7;
        for (auto* s : {&u.Id, &u.Name, &u.Email, &u.Password, &u.Role}) {
            params.push_back(*s);
        }
        params.push_back(TimeParam(u.CreatedAt));
        params.push_back(TimeParam(u.UpdatedAt));
    }
    return {std::move(sql), std::move(params)};
}

class userRepository final : public domain::UserRepository {
public:
    explicit userRepository(std::shared_ptr<component::Pool> pool) : pool_(std::move(pool)) {}

    Result<std::vector<User>> Find(const util::Ctx& ctx) override {
        return component::Run(*pool_, ctx, [&](component::Db& w) -> Result<std::vector<User>> {
            return FromResult(
                w.exec(fmt::format("SELECT {} FROM users ORDER BY name ASC", kColumns)));
        });
    }

    Result<User> FindByEmail(const util::Ctx& ctx, const std::string& email) override {
        return FirstBy(ctx, "email", email);
    }

    Result<std::vector<User>> FindByEmails(const util::Ctx& ctx,
                                           const std::vector<std::string>& emails) override {
        return ListBy(ctx, "email", emails);
    }

    Result<User> FindById(const util::Ctx& ctx, const std::string& id) override {
        return FirstBy(ctx, "id", id);
    }

    Result<std::vector<User>> FindByIds(const util::Ctx& ctx,
                                        const std::vector<std::string>& ids) override {
        return ListBy(ctx, "id", ids);
    }

    Status Save(const util::Ctx& ctx, const User& u) override {
        return SaveAll(ctx, std::vector<User>{u});
    }

    Status SaveAll(const util::Ctx& ctx, const std::vector<User>& list) override {
        if (list.empty()) {
            return domain::Ok();
        }
        return component::Run(*pool_, ctx,
                              [&](component::Db& w) -> Status { return Insert(w, list); });
    }

    Status SaveAllTx(const util::Ctx&, domain::Tx& tx, const std::vector<User>& list) override {
        if (list.empty()) {
            return domain::Ok();
        }
        return component::RunTx(tx, [&](component::Db& w) -> Status { return Insert(w, list); });
    }

    Status Update(const util::Ctx& ctx, const User& u) override {
        return component::Run(*pool_, ctx, [&](component::Db& w) -> Status {
            w.exec_params(
                "UPDATE users SET id = $1, name = $2, email = $3, password = $4, role = $5, "
                "created_at = NULLIF($6, '')::timestamp, updated_at = NULLIF($7, '')::timestamp "
                "WHERE id = $1",
                u.Id, u.Name, u.Email, u.Password, u.Role, TimeParam(u.CreatedAt),
                TimeParam(u.UpdatedAt));
            return domain::Ok();
        });
    }

    Status DeleteById(const util::Ctx& ctx, const std::string& id) override {
        return component::Run(*pool_, ctx, [&](component::Db& w) -> Status {
            w.exec_params("DELETE FROM users WHERE id = $1", id);
            return domain::Ok();
        });
    }

    Status DeleteAllTx(const util::Ctx&, domain::Tx& tx) override {
        return component::RunTx(tx, [&](component::Db& w) -> Status {
            w.exec("DELETE FROM users");
            return domain::Ok();
        });
    }

private:
    // column is one of our own names, never outside input.
    Result<User> FirstBy(const util::Ctx& ctx, const char* column, const std::string& value) {
        return component::Run(*pool_, ctx, [&](component::Db& w) -> Result<User> {
            auto res = w.exec_params(
                fmt::format("SELECT {} FROM users WHERE {} = $1 LIMIT 1", kColumns, column), value);
            if (res.empty()) {
                return User{};
            }
            return FromRow(res[0]);
        });
    }

    Result<std::vector<User>> ListBy(const util::Ctx& ctx,
                                     const char* column,
                                     const std::vector<std::string>& values) {
        if (values.empty()) {
            return std::vector<User>{};
        }
        return component::Run(*pool_, ctx, [&](component::Db& w) -> Result<std::vector<User>> {
            return FromResult(w.exec_params(
                fmt::format("SELECT {} FROM users WHERE {} = ANY($1::text[])", kColumns, column),
                component::TextArray(values)));
        });
    }

    static Status Insert(component::Db& w, const std::vector<User>& list) {
        auto [sql, params] = InsertValues(list);
        w.exec_params(sql, pqxx::prepare::make_dynamic_params(params));
        return domain::Ok();
    }

    std::shared_ptr<component::Pool> pool_;
};

}  // namespace

std::unique_ptr<domain::UserRepository> NewUser(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<userRepository>(std::move(pool));
}

}  // namespace repository
