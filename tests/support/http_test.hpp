#pragma once

// The fixture of the tests that drive the real server binary over HTTP: a
// scratch database, staff accounts, the server on it, sign-in and calls.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fixtures.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace testsupport {

// Every staff account of these tests signs in with this password. Its hash is
// fixed here (bcrypt, the lowest cost), so no set-up spends time hashing.
inline constexpr const char* kStaffPassword = "rahasia123";
extern const char* const kStaffPasswordHash;

struct StaffUser {
    std::string id, name, email, role;
};
// The two accounts most tests sign in with: the head role and a teacher.
inline const StaffUser kEvilUser{"u-evil", "Kepala", "evil@sekolah.id", "EVIL"};
inline const StaffUser kEvalUser{"u-eval", "Guru", "eval@sekolah.id", "EVAL"};

// Stores the accounts, each with kStaffPasswordHash.
void AddStaff(const ScratchDb& db, const std::vector<StaffUser>& users);

// Stores the roles and their menus of db/roles.sql.
void LoadRoles(const ScratchDb& db);

// The token of a staff sign-in with kStaffPassword; "" and a test failure
// when it is refused.
std::string StaffLogin(const ServerProcess& srv, const std::string& email);

// A JSON request carrying a bearer token.
HttpReply BearerCall(const ServerProcess& srv,
                     const std::string& method,
                     const std::string& path,
                     const std::string& body,
                     const std::string& token);

template <class Base = ::testing::Test>
class BasicHttpTest : public Base {
protected:
    void AddStaff(const std::vector<StaffUser>& users) { testsupport::AddStaff(db_, users); }
    void LoadRoles() { testsupport::LoadRoles(db_); }

    // Starts the server on db_; extra env-file lines are added to DbEnv's.
    void StartServer(const std::map<std::string, std::string>& extra = {}) {
        auto env = DbEnv(db_.Part());
        for (const auto& [k, v] : extra) {
            env[k] = v;
        }
        srv_ = std::make_unique<ServerProcess>(env);
        ASSERT_TRUE(srv_->Start()) << srv_->Stderr();
    }

    std::string Login(const std::string& email) { return StaffLogin(*srv_, email); }

    // With no token given, token_ is sent.
    HttpReply Call(const std::string& method,
                   const std::string& path,
                   const std::string& body = "",
                   const std::string& token = "") {
        return BearerCall(*srv_, method, path, body, token.empty() ? token_ : token);
    }

    std::string Q(const std::string& sql) { return db_.Exec(sql); }

    ScratchDb db_;
    std::unique_ptr<ServerProcess> srv_;
    std::string token_;
};

using HttpTest = BasicHttpTest<>;

}  // namespace testsupport
