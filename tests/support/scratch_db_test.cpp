#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

// Sets (or, for nullopt, removes) one environment variable for a scope.
class EnvVar {
public:
    EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvVar() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A database test as every *_pgtest writes it; anything after the guard
// counts as a second failure.
void DatabaseTest() {
    testsupport::ScratchDb db;
    REQUIRE_PG(db);
    ADD_FAILURE() << "the test went on without a database";
}

// A run whose database is missing must go red: one fatal failure saying
// where the database was looked for, never a skip.
TEST(ScratchDbTest, MissingDatabaseFailsTheTestAndSaysWhere) {
    std::string closed = std::to_string(testsupport::FreePort());
    struct Case {
        const char* name;
        std::optional<std::string> host;
        std::string want;
    };
    std::vector<Case> cases = {
        {"no host configured", std::nullopt, "TEST_PG_HOST is not set"},
        {"nothing listening", "127.0.0.1", "127.0.0.1:" + closed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvVar host("TEST_PG_HOST", c.host);
        EnvVar port("TEST_PG_PORT", closed);
        EnvVar user("TEST_PG_USER", "postgres");
        EnvVar tmpl("TEST_PG_TEMPLATE", "orvandel_tmpl");
        EXPECT_FATAL_FAILURE(DatabaseTest(), c.want);
    }
}

}  // namespace
