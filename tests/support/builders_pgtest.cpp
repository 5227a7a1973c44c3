// The row builders the database tests stand on: a value reaches its own
// column as written, whatever it holds, and what a row leaves out is filled
// the same way every time.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/builders.hpp"
#include "tests/support/pg.hpp"

namespace {

using testsupport::HasilUjianRow;
using testsupport::PesertaRow;

TEST(Builders, ValuesAreBoundAndDefaultsHangOnTheId) {
    testsupport::ScratchDb db;
    REQUIRE_PG(db);
    const std::string awkward = "O'Brien \\ \"x\" ; DROP TABLE pesertas; --";
    auto ids = Insert(db, {PesertaRow{.id = "p-1", .nama = awkward, .ava = std::nullopt},
                           PesertaRow{.no_ujian = "U-2", .api_token = ""}});
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], "p-1");
    EXPECT_FALSE(ids[1].empty());
    EXPECT_NE(ids[1], ids[0]);
    EXPECT_EQ(db.Exec("SELECT nama FROM pesertas WHERE id = 'p-1'"), awkward);
    // An exam number left out is the id; NULL and "" stay apart.
    EXPECT_EQ(db.Exec("SELECT no_ujian || '|' || (ava IS NULL) || '|' || (api_token IS NULL) || "
                      "'|' || status || '|' || antiblock FROM pesertas WHERE id = 'p-1'"),
              "p-1|true|true|1|false");
    EXPECT_EQ(db.Exec("SELECT no_ujian || '|' || (api_token = '') FROM pesertas WHERE id = '" +
                      ids[1] + "'"),
              "U-2|true");
    // A second row left without an id gets another one.
    EXPECT_NE(Insert(db, PesertaRow{.no_ujian = "U-3"}), ids[1]);
}

// Each type's four figures go to that type's columns: a list shifted by one
// would swap two types' figures.
TEST(Builders, ResultFiguresReachTheirOwnColumns) {
    testsupport::ScratchDb db;
    REQUIRE_PG(db);
    HasilUjianRow h{.id = "h-1", .ujian_id = "su-1", .check_point = std::nan("")};
    for (int t = 0; t < 16; ++t) {
        h.codes[t] = {.correct = 100 + t, .wrong = 200 + t, .point = 0.5 + t, .void_ = 300 + t};
    }
    Insert(db, h);
    EXPECT_EQ(db.Exec("SELECT code01_correct || '|' || code07_wrong || '|' || code16_point || '|' "
                      "|| code10_void || '|' || check_point || '|' || duration FROM hasil_ujians"),
              "100|206|15.5|309|NaN|1h0m0s");
}

}  // namespace
