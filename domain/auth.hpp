#pragma once

#include <string>
#include <vector>

#include "domain/result.hpp"
#include "dto/auth.hpp"
#include "internal/util/ctx.hpp"

namespace dto {

struct AuthReq {
    std::string email;
    std::string password;
};

struct AuthRes {
    std::string token;
    UserData user;
};

}  // namespace dto

namespace domain {

// A row of personal_access_tokens; token holds the digest, never the token.
struct AccessToken {
    std::string TokenableType;
    std::string TokenableId;
    std::string Name;
    std::string Token;
};

class AccessTokenRepository {
public:
    virtual ~AccessTokenRepository() = default;
    virtual Status Save(const util::Ctx& ctx, AccessToken t) = 0;
    virtual Result<AccessToken> FindByToken(const util::Ctx& ctx, const std::string& digest) = 0;
    virtual Status DeleteByToken(const util::Ctx& ctx, const std::string& digest) = 0;
    virtual Result<std::vector<AccessToken>> FindByUserId(const util::Ctx& ctx,
                                                          const std::string& user_id) = 0;
};

class AuthService {
public:
    virtual ~AuthService() = default;
    virtual Result<dto::AuthRes> Authenticate(const util::Ctx& ctx, const dto::AuthReq& req) = 0;
    // The empty record when the token resolves to nobody.
    virtual dto::UserData ValidateToken(const util::Ctx& ctx, const std::string& token) = 0;
    virtual Status RevokeToken(const util::Ctx& ctx, const std::string& token) = 0;
    virtual Status AuthorizationCheck(const util::Ctx& ctx, const std::string& role,
                                      const std::string& code) = 0;
};

class AuthPesertaService {
public:
    virtual ~AuthPesertaService() = default;
    // The empty record when the token resolves to nobody; never an error.
    virtual dto::PesertaData ValidateToken(const util::Ctx& ctx, const std::string& token) = 0;
};

}  // namespace domain
