/*
 * Lists, creates, changes, deletes and bulk-imports user accounts on top of the repositories.
 * Writes follow one pattern: look the account or address up, hash the password with bcrypt, then
 * save, treating a duplicate error from the save as the same answer the lookup would have given. A
 * lookup that finds nobody is recognised by an empty Id, not by an error. Changing or deleting a
 * user also goes through DropIdentities, which clears the cached identities of that user's access
 * tokens and may end the logins themselves.
 */
#include "internal/service/user_service.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "container/container.hpp"
#include "domain/access_token.hpp"
#include "domain/cache.hpp"
#include "domain/role.hpp"
#include "domain/user.hpp"
#include "dto/auth.hpp"
#include "internal/helper/import_templates.hpp"
#include "internal/util/bcrypt.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/strings.hpp"
#include "internal/util/xlsx_reader.hpp"

namespace service {

namespace {
using domain::Result;
using domain::Status;
using domain::User;

// Each imported row gets this role; the sheet has no say in it, while Store and Update take the
// role from the request.
constexpr std::string_view kImportRole = domain::kRoleEval;

// The addresses in the order given, each once.
domain::Error ErrEmailsUsed(const std::vector<std::string>& emails) {
    // The set answers whether an address was met before and the vector keeps the order, so a, b, a
    // is reported as a, b.
    std::set<std::string> named;
    std::vector<std::string> list;
    for (const auto& e : emails) {
        if (named.insert(e).second) {
            list.push_back(e);
        }
    }
    return domain::ErrEmailsUsed(util::JoinComma(list));
}

std::vector<std::string> Emails(const std::vector<domain::User>& users) {
    std::vector<std::string> out;
    out.reserve(users.size());
    for (const auto& u : users) {
        out.push_back(u.Email);
    }
    return out;
}

// Keeps no state besides the repository pointer, so whatever must stay consistent between requests
// has to be settled by the repositories, as the duplicate handling after each save shows.
class userService final : public domain::UserService {
public:
    explicit userService(container::Repository* r) : r_(r) {}

    Result<std::vector<dto::UserShort>> Select(const base::Ctx& ctx) override {
        auto users = r_->UserRepository->Find(ctx);
        if (!users) {
            return hai::LogFail(ctx, "[ID:201222-1-127023]", users);
        }
        std::vector<dto::UserShort> out;
        out.reserve(users->size());
        for (const auto& u : *users) {
            out.push_back({u.Id, u.Name, u.Email});
        }
        return out;
    }

    Result<std::vector<dto::UserDataView1>> Index(const base::Ctx& ctx) override {
        auto users = r_->UserRepository->Find(ctx);
        if (!users) {
            return hai::LogFail(ctx, "[ID:201214-1-499023]", users);
        }
        std::vector<dto::UserDataView1> out;
        out.reserve(users->size());
        for (const auto& u : *users) {
            // Unlike Select, this view carries the role; its last field is filled with an empty
            // string.
            out.push_back({u.Id, u.Name, u.Email, u.Role, ""});
        }
        return out;
    }

    Status Store(const base::Ctx& ctx, const dto::UserReq& req) override {
        auto existing = r_->UserRepository->FindByEmail(ctx, req.email);
        if (!existing) {
            return hai::LogFail(ctx, "[ID:201216-1-099023]", existing);
        }
        // A filled Id means the address belongs to someone. This check runs before hashing, so a
        // taken address does not cost a bcrypt run.
        if (!existing->Id.empty()) {
            return domain::ErrEmailUsed();
        }
        // Hash refuses passwords over 72 bytes or holding a NUL byte, so such a request ends here
        // and nothing is stored.
        auto hash = util::bcrypt::Hash(req.password, util::bcrypt::kAccountCost);
        if (!hash) {
            return hai::LogFail(ctx, "[ID:201216-1-119023]", hash);
        }
        User u;
        u.Id = util::NewUUID();
        u.Name = req.name;
        u.Email = req.email;
        u.Password = std::move(*hash);
        u.Role = req.role;
        u.CreatedAt = std::chrono::system_clock::now();
        // Save takes a list, so the single user is wrapped in one; Import passes all its users
        // through the same call.
        if (auto st = r_->UserRepository->Save(ctx, {u}); !st) {
            // Another request stored the address since the lookup.
            if (st.error().Is(domain::Error::Kind::kDuplicate)) {
                return domain::ErrEmailUsed();
            }
            return hai::LogFail(ctx, "[ID:201216-1-159023]", st);
        }
        return domain::Ok();
    }

    Status Update(const base::Ctx& ctx, const dto::UserReq& req) override {
        auto found = r_->UserRepository->FindById(ctx, req.id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201023-4-227123]", found);
        }
        // An unknown id must not read as a successful change.
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        // Starting from the stored record keeps the fields the request does not carry, such as
        // CreatedAt and, without a new password, the hash.
        User u = std::move(*found);
        auto same_email = r_->UserRepository->FindByEmail(ctx, req.email);
        if (!same_email) {
            return hai::LogFail(ctx, "[ID:201023-1-227123]", same_email);
        }
        // The address may be found on the very user being changed, which is the normal case when
        // the e-mail stays the same. Only a match with another Id is a conflict.
        if (!same_email->Id.empty() && same_email->Id != u.Id) {
            return domain::ErrEmailUsed();
        }
        // An empty password means keep the current one: the stored hash is left alone and other
        // sessions are not ended below.
        if (!req.password.empty()) {
            auto hash = util::bcrypt::Hash(req.password, util::bcrypt::kAccountCost);
            if (!hash) {
                return hai::LogFail(ctx, "[ID:201023-2-227123]", hash);
            }
            u.Password = std::move(*hash);
        }
        u.Name = req.name;
        u.Email = req.email;
        u.Role = req.role;
        u.UpdatedAt = std::chrono::system_clock::now();
        if (auto st = r_->UserRepository->Update(ctx, u); !st) {
            // The lookup above cannot rule out that another request takes the address before this
            // write, so a duplicate gets the same answer as a match found earlier.
            if (st.error().Is(domain::Error::Kind::kDuplicate)) {
                return domain::ErrEmailUsed();
            }
            return hai::LogFail(ctx, "[ID:201023-3-227123]", st);
        }
        // Open logins would otherwise keep the old role, e-mail and password
        // hash for the life of the cache entry; a new password also ends every
        // session but the one that set it.
        DropIdentities(ctx, u.Id, !req.password.empty());
        return domain::Ok();
    }

    // Takes a comma-separated list of ids and works through it in order. The first unknown id or
    // failed call ends the loop, so ids after it are not touched.
    Status Delete(const base::Ctx& ctx, const std::string& ids) override {
        for (const auto& id : util::SplitComma(ids)) {
            auto found = r_->UserRepository->FindById(ctx, id);
            if (!found) {
                return hai::LogFail(ctx, "[ID:201022-1-537123]", found);
            }
            // The lookup comes first so that an id matching no user is answered as not found
            // rather than passed on to DeleteById.
            if (found->Id.empty()) {
                return domain::ErrDataNotFound();
            }
            if (auto st = r_->UserRepository->DeleteById(ctx, found->Id); !st) {
                return hai::LogFail(ctx, "[ID:201022-1-557123]", st);
            }
            // With keep_own false even the caller's own login ends, which matters when users
            // delete their own account.
            DropIdentities(ctx, found->Id, true, false);
        }
        return domain::Ok();
    }

    Status StoreFromExcel(const base::Ctx& ctx, const std::string& path) override {
        auto wb = util::xlsx::Workbook::Open(path);
        if (!wb) {
            return hai::LogFail(ctx, "[ID:201015-1-184223]", wb);
        }
        // The read-only archive is released with wb on every way out.
        return Import(ctx, *wb);
    }

private:
    // Works in two passes over the rows: the first checks the whole sheet cheaply, the second
    // spends the hashing time. Nothing is saved until all rows have passed both and no address is
    // already stored, and then all users go into a single Save.
    Status Import(const base::Ctx& ctx, util::xlsx::Workbook& wb) {
        auto rows = wb.SheetRows(helper::kImportSheet);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201015-2-184223]", rows);
        }
        // A sheet without data rows is refused before any database call.
        if (rows->size() < 2) {
            return domain::ErrFormatTemplate();
        }
        // The sheet's form first, before any hashing: three cells, a
        // password, and each address once.
        std::vector<std::string> emails;
        // The first sighting of an address goes to emails, a later one to repeated, where the find
        // keeps it from being listed twice. For a, b, a, a that gives emails a, b and repeated a.
        std::set<std::string> seen;
        std::vector<std::string> repeated;
        // Row 0 is the heading, so data starts at 1; this is also why fewer than two rows counts
        // as an empty sheet.
        for (std::size_t i = 1; i < rows->size(); ++i) {
            const auto& row = (*rows)[i];
            // The size test must stay in front: it guards the access to row[2] here and to cells 0
            // to 2 in the second pass.
            if (row.size() < 3 || row[2].empty()) {
                return domain::ErrFormatTemplate();
            }
            if (seen.insert(row[1]).second) {
                emails.push_back(row[1]);
            } else if (std::find(repeated.begin(), repeated.end(), row[1]) == repeated.end()) {
                repeated.push_back(row[1]);
            }
        }
        // Reported after the loop, so the reply names all repeated addresses at once. A malformed
        // row anywhere in the sheet still wins, because it returns from inside the loop.
        if (!repeated.empty()) {
            return ErrEmailsUsed(repeated);
        }
        std::vector<User> users;
        for (std::size_t i = 1; i < rows->size(); ++i) {
            const auto& row = (*rows)[i];
            // Hashing a long sheet can outlive the call's limit; stop early
            // instead of hashing for nothing. The e-mail lookup would fail
            // with this error, so it is logged where that lookup logs.
            if (ctx.Expired()) {
                hai::Error(ctx, "[ID:201015-1-244223]", domain::ErrDeadline().What());
                return domain::ErrDeadline();
            }
            auto hash = util::bcrypt::Hash(row[2], util::bcrypt::kAccountCost);
            if (!hash) {
                return hai::LogFail(ctx, "[ID:201015-2-214223]", hash);
            }
            // One reading serves both timestamps, so a new user's CreatedAt and UpdatedAt are
            // equal.
            auto now = std::chrono::system_clock::now();
            User u;
            u.Id = util::NewUUID();
            u.Name = row[0];
            u.Email = row[1];
            u.Password = std::move(*hash);
            u.Role = std::string(kImportRole);
            u.CreatedAt = now;
            u.UpdatedAt = now;
            users.push_back(std::move(u));
        }
        // One query covers the whole sheet, and its result names the addresses that are taken. It
        // runs after the hashing, which shortens the time in which another request could slip in
        // before Save.
        auto stored = r_->UserRepository->FindByEmails(ctx, emails);
        if (!stored) {
            return hai::LogFail(ctx, "[ID:201015-1-244223]", stored);
        }
        if (!stored->empty()) {
            return ErrEmailsUsed(Emails(*stored));
        }
        if (auto saved = r_->UserRepository->Save(ctx, users); !saved) {
            // Another request stored one of the addresses since the lookup.
            if (saved.error().Is(domain::Error::Kind::kDuplicate)) {
                // The duplicate error alone does not give the list for the reply, so the addresses
                // are looked up again. If that lookup fails too, the original save error is logged
                // and returned below.
                if (auto now = r_->UserRepository->FindByEmails(ctx, emails); now) {
                    return ErrEmailsUsed(Emails(*now));
                }
            }
            return hai::LogFail(ctx, "[ID:201015-1-274223]", saved);
        }
        return domain::Ok();
    }

    // Failures here are not reported: the change itself already stands.
    void DropIdentities(const base::Ctx& ctx,
                        const std::string& user_id,
                        bool end_logins,
                        bool keep_own = true) {
        // An identity is cached per token, so the user's tokens have to be listed to find the
        // cache keys to delete.
        auto tokens = r_->AccessTokenRepository->FindByUserId(ctx, user_id);
        if (!tokens) {
            return;
        }
        // Left empty when the caller's login is not to be spared or the context has no user; the
        // test below then matches every token. When someone else's password is changed, the
        // caller's digest is not among that user's tokens, so all of those logins end.
        const std::string own = keep_own && ctx.user ? ctx.user->token_digest : std::string();
        for (const auto& t : *tokens) {
            (void)r_->CacheGeneralRepository->Delete(std::string(domain::kUserIdentityPrefix) +
                                                     t.Token);
            if (end_logins && (own.empty() || t.Token != own)) {
                (void)r_->AccessTokenRepository->DeleteByToken(ctx, t.Token);
            }
        }
    }

    // Not owned: the container must outlive the service.
    container::Repository* r_;
};

}  // namespace

// The class is local to this source, so this is the way to obtain one; the caller owns the result.
std::unique_ptr<domain::UserService> NewUser(container::Repository* r) {
    return std::make_unique<userService>(r);
}

}  // namespace service
