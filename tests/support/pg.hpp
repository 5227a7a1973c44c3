#pragma once

#include <string>

#include "internal/config/config.hpp"

namespace testsupport {

// A database of its own for one test, copied from the template that
// scripts/test loaded with the schema and seed; dropped at the end.
class ScratchDb {
public:
    ScratchDb();
    ~ScratchDb();
    bool Ok() const { return ok_; }
    const config::Config::DatabasePart& Part() const { return part_; }
    // Runs SQL text (no parameters; test fixtures only) and returns the first
    // column of the first row, or "" for none.
    std::string Exec(const std::string& sql) const;

private:
    bool ok_ = false;
    config::Config::DatabasePart part_;
};

}  // namespace testsupport

// Skips a test when no scratch PostgreSQL was started (scripts/test starts one).
#define REQUIRE_PG(db)                                                 \
    do {                                                               \
        if (!(db).Ok()) {                                              \
            GTEST_SKIP() << "no scratch PostgreSQL (run scripts/test)"; \
        }                                                              \
    } while (0)
