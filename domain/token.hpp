#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/token.hpp"
#include "internal/base/types.hpp"

namespace domain {

// A generated exam token; rows are never deleted. The record is named
// TokenRow so that its member Token (column token) can be described.
struct TokenRow {
    std::string Id;
    std::string Token;
    std::int64_t Status = 0;
    base::NullTime ExpiredAt, CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(TokenRow, (), (Id, Token, Status, ExpiredAt, CreatedAt, UpdatedAt))
using Token = TokenRow;

// How many exam attempts were enrolled with one token text.
struct TokenSummary0 {
    std::string Token;
    std::optional<std::int64_t> Total;
};
BOOST_DESCRIBE_STRUCT(TokenSummary0, (), (Token, Total))

class TokenRepository {
public:
    virtual ~TokenRepository() = default;
    // The ten generated last, newest first.
    virtual Result<std::vector<Token>> GetLast10(Exec db) = 0;
    // The token generated last; the empty record when there is none.
    virtual Result<Token> GetToken(Exec db) = 0;
    // Attempts per token text; texts without attempts are left out.
    virtual Result<std::vector<TokenSummary0>> GetTotalUse(
        Exec db, const std::vector<std::string>& tokens) = 0;
    // status 0 on every token that expired before the instant.
    virtual Status InvalidateToken(Exec db, base::SystemTime before) = 0;
    virtual Status Save(Exec db, const Token& t) = 0;
    virtual Status Update(Exec db, const Token& t) = 0;
};

class TokenHelper {
public:
    virtual ~TokenHelper() = default;
    // The token in force: the one generated last, while it has not expired.
    // Otherwise an error that enrolment shows to the participant.
    virtual Result<Token> GetToken(const base::Ctx& ctx) = 0;
};

class TokenService {
public:
    virtual ~TokenService() = default;
    virtual Status Generate(const base::Ctx& ctx) = 0;
    virtual Result<std::vector<dto::TokenData>> Index(const base::Ctx& ctx) = 0;
};

}  // namespace domain
