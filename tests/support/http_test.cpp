/*
 * Prepares staff accounts and roles in a scratch database, then signs in to the running server and
 * calls it with the token received. AddStaff and LoadRoles write through ScratchDb::Exec, while
 * StaffLogin and BearerCall go over HTTP. An account must be stored before StaffLogin can succeed
 * for it.
 */
#include "tests/support/http_test.hpp"

#include <fstream>
#include <iterator>

#include "internal/util/json.hpp"

namespace testsupport {

// Must stay the hash of kStaffPassword: changing one without the other makes sign-ins fail.
const char* const kStaffPasswordHash =
    "$2b$04$abcdefghijklmnopqrstuuXCXaHLygjkYFY0jk9uHmOnmx0uBOPLW";

// Builds one INSERT for all accounts, so users needs at least one entry.
void AddStaff(const ScratchDb& db, const std::vector<StaffUser>& users) {
    std::string values;
    for (const auto& u : users) {
        values += std::string(values.empty() ? "" : ", ") + "('" + u.id + "', '" + u.name + "', '" +
                  u.email + "', '" + kStaffPasswordHash + "', '" + u.role + "')";
    }
    db.Exec("INSERT INTO users (id, name, email, password, role) VALUES " + values);
}

void LoadRoles(const ScratchDb& db) {
    std::ifstream roles(std::string(SOURCE_DIR) + "/db/roles.sql");
    db.Exec(std::string(std::istreambuf_iterator<char>(roles), {}));
}

std::string StaffLogin(const ServerProcess& srv, const std::string& email) {
    auto r = Http("POST", srv.Url("/api/v1/token/generate"), {"Content-Type: application/json"},
                  R"({"email":")" + email + R"(","password":")" + kStaffPassword + R"("})");
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = util::json::Parse(r.body);
    // The EXPECT above lets the test go on, so a refusal returns here before the token is looked
    // up.
    if (r.status != 200 || !v || !v->is_object()) {
        return "";
    }
    return std::string(v->at("data").at("token").as_string());
}

HttpReply BearerCall(const ServerProcess& srv,
                     const std::string& method,
                     const std::string& path,
                     const std::string& body,
                     const std::string& token) {
    return Http(method, srv.Url(path),
                {"Authorization: Bearer " + token, "Content-Type: application/json"}, body);
}

}  // namespace testsupport
