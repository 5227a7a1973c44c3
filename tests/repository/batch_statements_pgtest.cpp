// The statements the batched repositories send, held against a recorded
// copy: a change to how a batched statement is put together must leave what
// reaches the database as it was, or the benchmark's figures before and
// after it no longer compare. BATCH_GOLDEN_WRITE=1 records them anew.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "internal/component/database.hpp"
#include "internal/component/db_batch.hpp"
#include "internal/repository/jawaban_peserta_repository.hpp"
#include "internal/repository/siswa_ujian_repository.hpp"
#include "tests/support/pg.hpp"

namespace {

const std::string kGolden = std::string(SOURCE_DIR) + "/tests/fixtures/batch/statements.sql";

std::string Recorded() {
    std::ifstream in(kGolden, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(BatchStatementsTest, EveryBatchedStatementIsAsRecorded) {
    testsupport::ScratchDb db;
    ASSERT_TRUE(db.Ok()) << db.Error();
    auto pool = component::GetDatabaseConnection(db.Part(3));
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    auto attempts = repository::NewSiswaUjian(*pool);
    auto answers = repository::NewJawabanPeserta(*pool);

    // In a fixed order, whatever else of the process made its batches first.
    auto declared = component::Batch::Declared();
    std::sort(declared.begin(), declared.end(),
              [](const auto& a, const auto& b) { return a.several < b.several; });
    std::string now;
    for (const auto& s : declared) {
        now += "-- several\n" + s.several + "\n-- one\n" + s.one + "\n\n";
    }
    if (const char* w = std::getenv("BATCH_GOLDEN_WRITE"); w != nullptr && std::string(w) == "1") {
        std::ofstream(kGolden, std::ios::binary) << now;
    }
    const std::string was = Recorded();
    ASSERT_FALSE(was.empty()) << "no recorded statements at " << kGolden;
    EXPECT_EQ(now, was);
}

}  // namespace
