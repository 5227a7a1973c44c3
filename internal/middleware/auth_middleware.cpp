/*
 * Builds the guards that run before a route's handler and identify who is asking. Each returns
 * true to let the request go on, or writes the refusal into the reply and returns false.
 * AuthenticateUser and AuthenticatePeserta turn the header's token into a record kept in req.ctx,
 * where later guards and the handler find it; AuthorizationCheck reads the user from there, so it
 * must come after AuthenticateUser. The guards keep the raw service and helper pointers, which
 * must outlive them.
 */
#include "internal/middleware/auth_middleware.hpp"

#include <openssl/crypto.h>

#include "container/container.hpp"
#include "domain/auth.hpp"
#include "domain/error.hpp"
#include "domain/setting.hpp"
#include "internal/util/record.hpp"

namespace middleware {

namespace {

// A guard's lookups share the request's default limit: a stalled database
// cannot hold a request in its guard for longer than its handler may run.
constexpr std::chrono::seconds kGuardLimit{15};

// The guards' refusals share the envelope of every JSON reply.
void Refuse(web::Response& res, int status, std::string_view message) {
    res.Json(status, util::json::Envelope("01", message, std::string_view()));
}

// The sizes must match first, as CRYPTO_memcmp reads a.size() bytes from both; its time does not
// depend on where the bytes differ.
bool SameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool ExtractToken(const std::string& header, std::string& token) {
    // Split at every single blank, keeping empty pieces: two blanks in a row
    // make the token empty.
    auto first = header.find(' ');
    if (first == std::string::npos) {
        return false;
    }
    auto second = header.find(' ', first + 1);
    // For "Bearer a b" the blanks are at 6 and 8, so the token is the 8 - 6 - 1 = 1 character "a".
    // Without a second blank it runs to the end of the header.
    token = header.substr(first + 1,
                          second == std::string::npos ? std::string::npos : second - first - 1);
    return true;
}

Guards NewGuards(container::Service* s, container::Helper* h) {
    Guards g;
    g.AuthenticateUser = [s](web::Request& req, web::Response& res) {
        std::string token;
        if (!ExtractToken(req.Header("Authorization"), token)) {
            Refuse(res, 401, domain::ErrUnauthenticated().message);
            return false;
        }
        // The limit counts from the request's arrival: after 4 s of waiting, 11 of the 15 s are
        // left for this lookup.
        auto user = s->AuthService->ValidateToken(req.Limit(kGuardLimit), token);
        // An empty id stands for a refused token and answers 400, while a header without a token
        // answers 401.
        if (user.id.empty()) {
            Refuse(res, 400, domain::ErrUserCredential().message);
            return false;
        }
        req.ctx.user = std::make_shared<const dto::UserData>(std::move(user));
        return true;
    };
    // Makes a guard for one action code; the code is captured by value, so the guard does not
    // depend on the caller's string.
    g.AuthorizationCheck = [s](const std::string& code) -> web::Guard {
        return [s, code](web::Request& req, web::Response& res) {
            if (!req.ctx.user) {
                Refuse(res, 401, domain::ErrUnauthenticated().message);
                return false;
            }
            auto st = s->AuthService->AuthorizationCheck(req.Limit(kGuardLimit), req.ctx.user->role,
                                                         code);
            // Any error from the check becomes a 403 that carries the error's own message.
            if (!st) {
                Refuse(res, 403, st.error().message);
                return false;
            }
            return true;
        };
    };
    g.AuthenticatePeserta = [s](web::Request& req, web::Response& res) {
        std::string token;
        if (!ExtractToken(req.Header("Authorization"), token)) {
            Refuse(res, 401, domain::ErrLoginExpired().message);
            return false;
        }
        auto p = s->AuthPesertaService->ValidateToken(req.Limit(kGuardLimit), token);
        if (p.Empty()) {
            Refuse(res, 400, domain::ErrLoginExpired().message);
            return false;
        }
        req.ctx.peserta = std::make_shared<const dto::PesertaData>(std::move(p));
        return true;
    };
    g.AuthenticateBrowser = [h](web::Request& req, web::Response& res) {
        std::string token;
        bool has = ExtractToken(req.Header("Authorization"), token);
        // Without a settings helper the secret is empty, and the test below then refuses every
        // request.
        std::string secret = h->SettingSingletonHelper
                                 ? h->SettingSingletonHelper->Get(req.ctx, "SECRET_ZUX_BROWSER")
                                 : "";
        // The empty check matters because a header with two blanks in a row yields an empty token,
        // which would equal an unset secret.
        if (has && !secret.empty() && SameSecret(token, secret)) {
            return true;
        }
        // This refusal is the bare status text, not the JSON envelope the other guards use.
        res.Status(401);
        return false;
    };
    return g;
}

}  // namespace middleware
