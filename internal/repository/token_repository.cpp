/*
 * Reads, saves and expires the tokens in the tokens table and counts how often given tokens appear
 * in siswa_ujians. The plain reads and writes go through the SimpleRows helpers, while GetTotalUse
 * runs its own grouped query and maps it with kUses.
 */
#include "internal/repository/token_repository.hpp"

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Exec;
using domain::Result;
using domain::Status;
using domain::Token;

const component::Table<Token> kTokens("tokens");
const component::Table<domain::TokenSummary0> kUses("siswa_ujians");

// The list and the current token must agree on which token is the newest, so
// both sort alike, with the id as the tie-break.
constexpr const char* kNewestFirst = "ORDER BY created_at DESC NULLS LAST, id DESC";

class tokenRepository final : public domain::TokenRepository, SimpleRows<Token> {
public:
    explicit tokenRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kTokens) {}

    Result<std::vector<Token>> GetLast10(Exec db) override {
        static const std::string sql = kTokens.Select(std::string(kNewestFirst) + " LIMIT 10");
        return All(db, sql);
    }

    Result<Token> GetToken(Exec db) override {
        // NULLS LAST matters here, because PostgreSQL puts NULLs first in a descending sort and a
        // token without created_at would otherwise be picked. Neither status nor expired_at is
        // filtered.
        static const std::string sql = kTokens.Select(std::string(kNewestFirst) + " LIMIT 1");
        return One(db, sql, {});
    }

    // A token that no row in siswa_ujians carries is absent from the result instead of appearing
    // with a total of 0.
    Result<std::vector<domain::TokenSummary0>> GetTotalUse(
        Exec db, const std::vector<std::string>& tokens) override {
        if (tokens.empty()) {
            return std::vector<domain::TokenSummary0>{};
        }
        static const std::string sql =
            "SELECT token, COUNT(*) AS total FROM siswa_ujians WHERE token = ANY($1::text[]) "
            "GROUP BY token";
        return Run(db, [&](component::Db& w) -> Result<std::vector<domain::TokenSummary0>> {
            return kUses.All(component::Query(w, sql, {component::TextArray(tokens)}));
        });
    }

    Status InvalidateToken(Exec db, base::SystemTime before) override {
        static const std::string sql =
            "UPDATE tokens SET status = 0, updated_at = $2 WHERE expired_at < $1";
        // Bind order must match the SQL: the cutoff is $1 and the new updated_at is $2. A token
        // expiring exactly at the cutoff, or with a NULL expired_at, is left alone.
        component::Params p;
        component::rows::Bind(p, base::NullTime(before));
        component::rows::Bind(p, base::NullTime(std::chrono::system_clock::now()));
        return Exec1(db, sql, p);
    }

    Status Save(Exec db, const Token& t) override { return SaveRows(db, {t}); }

    Status Update(Exec db, const Token& t) override { return UpdateRow(db, t); }
};

}  // namespace

std::unique_ptr<domain::TokenRepository> NewToken(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<tokenRepository>(std::move(pool));
}

}  // namespace repository
