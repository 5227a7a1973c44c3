#pragma once

#include <string>

#include "domain/error.hpp"
#include "dto/auth.hpp"
#include "internal/base/ctx.hpp"

namespace domain {

class AuthService {
public:
    virtual ~AuthService() = default;
    virtual Result<dto::AuthRes> Authenticate(const base::Ctx& ctx, const dto::AuthReq& req) = 0;
    // The empty record when the token resolves to nobody.
    virtual dto::UserData ValidateToken(const base::Ctx& ctx, const std::string& token) = 0;
    virtual Status RevokeToken(const base::Ctx& ctx, const std::string& token) = 0;
    virtual Status AuthorizationCheck(const base::Ctx& ctx,
                                      const std::string& role,
                                      const std::string& code) = 0;
};

class AuthPesertaService {
public:
    virtual ~AuthPesertaService() = default;
    // Sign-in on a registered device; wrong credentials, also while the exam
    // number is locked out, are ErrPesertaAuthPFailed.
    virtual Result<dto::AuthPesertaRes> Authenticate(const base::Ctx& ctx,
                                                     const dto::AuthPesertaReq& req) = 0;
    // The empty record when the token resolves to nobody or has expired;
    // never an error.
    virtual dto::PesertaData ValidateToken(const base::Ctx& ctx, const std::string& token) = 0;
    // Sign-out of the participant on ctx.
    virtual Status RevokeToken(const base::Ctx& ctx, const std::string& code) = 0;
    // Blocks the participant for leaving the exam window and signs it out;
    // answers the block reason.
    virtual Result<std::string> CounterBlock(const base::Ctx& ctx,
                                             const std::string& peserta_id) = 0;
};

}  // namespace domain
