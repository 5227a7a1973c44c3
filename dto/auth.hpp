#pragma once

#include <boost/describe/class.hpp>
#include <map>
#include <memory>
#include <string>

#include "internal/base/ctx.hpp"

namespace dto {

// The authenticated staff user, stored on the request under "x-user". The
// role's code set is shared with the cache's decoded form, not copied.
struct UserData {
    std::string id, name, email, role;
    std::shared_ptr<const std::map<std::string, bool>> menus;
    std::string token_digest;  // the session the request came with; never shown
    // menus as JSON, made once for the role's set and shared by every reply
    // that shows the user; null: written from menus
    std::shared_ptr<const std::string> menus_json;
};
BOOST_DESCRIBE_STRUCT(UserData, (), (id, name, email, role, menus))
// The described fields, menus from menus_json where it is set.
void WriteValue(std::string& out, const UserData& u);

// The authenticated participant, stored on the request under "x-peserta".
struct PesertaData {
    std::string id, name, no_ujian, ava;
    int status = 0;

    bool Empty() const {
        return id.empty() && name.empty() && no_ujian.empty() && ava.empty() && status == 0;
    }
};
BOOST_DESCRIBE_STRUCT(PesertaData, (), (id, name, no_ujian, ava, status))

// The identity the authentication guards stored on the request; empty records
// outside an authenticated route.
inline UserData GetUserValueInterface(const base::Ctx& ctx) {
    return ctx.user ? *ctx.user : UserData{};
}
inline PesertaData GetStudentValueInterface(const base::Ctx& ctx) {
    return ctx.peserta ? *ctx.peserta : PesertaData{};
}

struct AuthReq {
    std::string email, password;
};
BOOST_DESCRIBE_STRUCT(AuthReq, (), (email, password))

struct AuthRes {
    std::string token;
    UserData user;
};
BOOST_DESCRIBE_STRUCT(AuthRes, (), (token, user))

// A participant's sign-in. UserAgent is never read from the body: the
// handler fills it with the request's User-Agent header.
struct AuthPesertaReq {
    std::string no_ujian, password, device_id;
    std::string UserAgent;
};
BOOST_DESCRIBE_STRUCT(AuthPesertaReq, (), (no_ujian, password, device_id))

struct AuthPesertaRes {
    std::string token;
    PesertaData peserta;
};
BOOST_DESCRIBE_STRUCT(AuthPesertaRes, (), (token, peserta))

// A participant's sign-out; the code is read only while an attempt runs.
struct RevokePesertaReq {
    std::string code;
};
BOOST_DESCRIBE_STRUCT(RevokePesertaReq, (), (code))

}  // namespace dto
