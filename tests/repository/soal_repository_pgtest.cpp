/*
 * Exercises the question and answer-option repositories against a real PostgreSQL database, with
 * text encryption off and on. The fixture opens a pool on its scratch database and builds both
 * repositories over it, and tests can rebuild them in the other cipher mode while the stored rows
 * stay put. Tests write and read through the repositories, then use raw SQL to see what the
 * columns really hold, since a decrypting read would hide that. The cases cover round trips from
 * request to tables and back, null texts, read orders, paging, deletes, a bulk insert in a
 * transaction and a sequence write that follows another edit.
 */
#include <gtest/gtest.h>

#include <set>

#include "internal/collection/alpha.hpp"
#include "internal/collection/alpha_reverse.hpp"
#include "internal/component/database.hpp"
#include "internal/helper/storage_helper.hpp"
#include "internal/repository/jawaban_soal_repository.hpp"
#include "internal/repository/soal_repository.hpp"
#include "internal/util/cipher.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/soal_fixtures.hpp"

namespace {

using namespace std::chrono;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

class SoalTablesTest : public ::testing::Test {
protected:
    // The order matters: Open passes pool_ to both repositories, so the pool must exist first, and
    // the asset URL is set before the storage helper is built from cfg_. A failed ASSERT here
    // makes gtest skip the test body, so tests can use the members without checking them.
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        auto pool = component::GetDatabaseConnection(db_.Part());
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        pool_ = *pool;
        Open(false);
        cfg_.Server.ServerAssetURL = testsupport::kBaseUrl;
        storage_ = helper::NewStorage(cfg_);
    }

    // Replaces both repositories with ones in the given cipher mode over the same pool, so rows
    // written before the call remain readable after it. The settings are edited on a local copy,
    // and the key is filled in even when encryption is off.
    void Open(bool encrypt) {
        auto part = db_.Part();
        part.Encrypt = encrypt;
        part.SecureKey = kKey;
        soals_ = repository::NewSoal(pool_, part);
        rows_ = repository::NewJawabanSoal(pool_, part);
    }

    // Goes around the repositories, so an enciphered column comes back as stored rather than as
    // readable text.
    std::string Q(const std::string& sql) { return db_.Exec(sql); }

    // Creation time is midnight on 2024-03-05 plus the given minutes and 7 microseconds, so minute
    // 2 gives 00:02:00.000007. The odd microseconds make equality checks fail if a round trip
    // drops precision. The text is built from s.Id because id has already been moved from.
    static domain::Soal Soal(std::string id, std::string bank, int type, int seq, int minute) {
        domain::Soal s;
        s.Id = std::move(id);
        s.BanksoalId = std::move(bank);
        s.TipeSoal = type;
        s.Sequence = seq;
        s.Pertanyaan = "q " + s.Id;
        s.CreatedAt = base::SystemTime(sys_days(year{2024} / 3 / 5).time_since_epoch() +
                                       minutes(minute) + microseconds(7));
        return s;
    }

    static std::vector<std::string> Ids(const std::vector<domain::Soal>& list) {
        std::vector<std::string> out;
        for (const auto& s : list) {
            out.push_back(s.Id);
        }
        return out;
    }

    // Members are destroyed in reverse order, so the repositories go before the pool, and the
    // scratch database goes last. Keep db_ first when adding members.
    testsupport::ScratchDb db_;
    std::shared_ptr<component::Pool> pool_;
    std::unique_ptr<domain::SoalRepository> soals_;
    std::unique_ptr<domain::JawabanSoalRepository> rows_;
    config::Config cfg_;
    std::unique_ptr<domain::StorageHelper> storage_;
    base::Ctx ctx_;
};

TEST_F(SoalTablesTest, EveryTypeThroughTheTablesWithTheCipherOffAndOn) {
    REQUIRE_PG(db_);
    for (bool encrypt : {false, true}) {
        Open(encrypt);
        // Both passes save the same fixture ids, so the second must start from empty tables; the
        // row count at the end of the pass relies on this too.
        ASSERT_TRUE(soals_->DeleteAll(ctx_).has_value());
        ASSERT_TRUE(rows_->DeleteAll(ctx_).has_value());
        for (const auto& f : testsupport::SoalFixtures()) {
            SCOPED_TRACE("type " + std::to_string(f.type) + (encrypt ? " enciphered" : ""));
            auto built = collection::Alpha(f.in, *storage_, testsupport::kBaseUrl);
            ASSERT_TRUE(built.has_value());
            ASSERT_TRUE(soals_->Save(ctx_, built->soal).has_value());
            ASSERT_TRUE(rows_->SaveAll(ctx_, built->jawabans).has_value());

            auto soal = soals_->FindById(ctx_, f.in.id);
            ASSERT_TRUE(soal.has_value()) << soal.error().message;
            EXPECT_EQ(soal->Pertanyaan, f.want_pertanyaan);
            EXPECT_EQ(soal->Supports, f.want_supports);
            EXPECT_EQ(soal->CreatedAt, built->soal.CreatedAt);
            auto rows = rows_->FindBySoalIds(ctx_, {f.in.id});
            ASSERT_TRUE(rows.has_value()) << rows.error().message;
            // Has to be fatal: the loop below indexes both lists by position, which also makes it
            // a check that options are read back in the order they were built.
            ASSERT_EQ(rows->size(), built->jawabans.size());
            for (std::size_t i = 0; i < rows->size(); ++i) {
                EXPECT_EQ((*rows)[i].Id, built->jawabans[i].Id);
                EXPECT_EQ((*rows)[i].TextJawaban, built->jawabans[i].TextJawaban);
                EXPECT_EQ((*rows)[i].LabelMark, built->jawabans[i].LabelMark);
                EXPECT_EQ((*rows)[i].CreatedAt, built->jawabans[i].CreatedAt);
            }
            // Fed with the rows read from the database rather than the built ones, so the
            // comparison covers the whole path from request to tables and back.
            auto back = collection::AlphaReverse(*soal, *rows, testsupport::kBaseUrl);
            EXPECT_TRUE(
                testsupport::SameJson(testsupport::SubObjectJson(back, f.type), f.want_back));

            std::string stored = Q("SELECT pertanyaan FROM soals WHERE id = '" + f.in.id + "'");
            // One line serves both passes: with the cipher off the raw column must equal the plain
            // text, and with it on it must differ.
            EXPECT_EQ(stored == f.want_pertanyaan, !encrypt);
            if (encrypt) {
                EXPECT_TRUE(util::Base64Decode(stored).has_value()) << stored;
            }
            if (!rows->empty()) {
                std::string text = Q("SELECT text_jawaban FROM jawaban_soals WHERE id = '" +
                                     (*rows)[0].Id + "' AND soal_id = '" + f.in.id + "'");
                // The text and label of the first option are dereferenced, so a fixture that has
                // options must give its first one both values. The label is expected in plain form
                // in both passes; only the text changes with the cipher.
                EXPECT_EQ(text == *(*rows)[0].TextJawaban, !encrypt);
                EXPECT_EQ(Q("SELECT label_mark FROM jawaban_soals WHERE soal_id = '" + f.in.id +
                            "' ORDER BY created_at LIMIT 1"),
                          *(*rows)[0].LabelMark);
            }
            // Supports are never enciphered.
            EXPECT_EQ(Q("SELECT coalesce(supports, '-') FROM soals WHERE id = '" + f.in.id + "'"),
                      f.want_supports.value_or("-"));
        }
        // Type 15 builds nothing, so nothing is stored.
        dto::CreateSoalReq fifteen;
        fifteen.tipe_soal = 15;
        EXPECT_TRUE(collection::Alpha(fifteen, *storage_, testsupport::kBaseUrl)->soal.Id.empty());
        EXPECT_EQ(Q("SELECT count(*) FROM soals"), "15");
    }
}

TEST_F(SoalTablesTest, PlainTextsReadUnchangedOnceTheCipherIsOn) {
    REQUIRE_PG(db_);
    auto s = Soal("plain", "b", 1, 0, 1);
    ASSERT_TRUE(soals_->Save(ctx_, s).has_value());
    domain::JawabanSoal j;
    j.Id = "j";
    j.SoalId = "plain";
    j.TextJawaban = "opsi";
    j.LabelMark = "A";
    domain::JawabanSoal null_text = j;
    null_text.Id = "n";
    null_text.TextJawaban.reset();
    ASSERT_TRUE(rows_->SaveAll(ctx_, {j, null_text}).has_value());
    // The rows above were written with the cipher off, as SetUp leaves it. From here the same rows
    // are read by repositories that expect enciphered text and must pass plain values through.
    Open(true);
    EXPECT_EQ(soals_->FindById(ctx_, "plain")->Pertanyaan, "q plain");
    auto got = rows_->FindBySoalIds(ctx_, {"plain"});
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ(rows_->FindById(ctx_, "j")->TextJawaban, std::optional<std::string>("opsi"));
    EXPECT_FALSE(rows_->FindById(ctx_, "n")->TextJawaban.has_value());
    // An update under the cipher seals the text; NULL stays NULL.
    j.TextJawaban = "baru";
    ASSERT_TRUE(rows_->Update(ctx_, j).has_value());
    ASSERT_TRUE(rows_->Update(ctx_, null_text).has_value());
    EXPECT_NE(Q("SELECT text_jawaban FROM jawaban_soals WHERE id = 'j'"), "baru");
    EXPECT_EQ(Q("SELECT text_jawaban IS NULL FROM jawaban_soals WHERE id = 'n'"), "t");
    EXPECT_EQ(rows_->FindById(ctx_, "j")->TextJawaban, std::optional<std::string>("baru"));
}

TEST_F(SoalTablesTest, OrdersOfEveryRead) {
    REQUIRE_PG(db_);
    // Created in the order a, b, c, d; sequence and type differ from that.
    std::vector<domain::Soal> list = {Soal("a", "b1", 2, 3, 1), Soal("b", "b1", 1, 1, 2),
                                      Soal("c", "b1", 2, 2, 3), Soal("d", "b1", 1, 4, 4),
                                      Soal("x", "b2", 1, 0, 0)};
    ASSERT_TRUE(soals_->SaveAll(ctx_, list).has_value());

    // Mode 0 sorts by type, then creation: b and d are type 1 (minutes 2 and 4), a and c are type
    // 2 (minutes 1 and 3). Sorting by sequence within a type would put c before a.
    EXPECT_EQ(Ids(*soals_->FindByBanksoalId(ctx_, "b1", 0)),
              (std::vector<std::string>{"b", "d", "a", "c"}));
    // Mode 1 sorts by sequence alone: b 1, c 2, a 3, d 4.
    EXPECT_EQ(Ids(*soals_->FindByBanksoalId(ctx_, "b1", 1)),
              (std::vector<std::string>{"b", "c", "a", "d"}));
    // No order is expected from mode 2, so the ids are compared as a set.
    auto any = Ids(*soals_->FindByBanksoalId(ctx_, "b1", 2));
    EXPECT_EQ(std::set<std::string>(any.begin(), any.end()),
              (std::set<std::string>{"a", "b", "c", "d"}));
    // Type and creation time order the rows across both banks together, so x from b2 (type 1,
    // minute 0) comes ahead of b1's questions.
    EXPECT_EQ(Ids(*soals_->FindByBanksoalIds(ctx_, {"b1", "b2"})),
              (std::vector<std::string>{"x", "b", "d", "a", "c"}));
    EXPECT_EQ(Ids(*soals_->FindByIds(ctx_, {"d", "a", "x"})),
              (std::vector<std::string>{"x", "a", "d"}));
    EXPECT_TRUE(soals_->FindByIds(ctx_, {})->empty());

    dto::QuerySoal q;
    q.banksoal_id = "b1";
    q.page.perPage = 3;
    auto page = soals_->Paginate(ctx_, q);
    ASSERT_TRUE(page.has_value()) << page.error().message;
    EXPECT_EQ(Ids(page->data), (std::vector<std::string>{"a", "b", "c"}));
    // The total counts all matches, not the rows on the page: 4 questions at 3 per page leave only
    // d for page 2.
    EXPECT_EQ(page->total, 4);
    q.page.page = 2;
    EXPECT_EQ(Ids(soals_->Paginate(ctx_, q)->data), (std::vector<std::string>{"d"}));
    // Back to the first page, because the two type 2 matches fit on one page and page 2 would be
    // empty.
    q.page.page = 1;
    q.tipe_soal = 2;
    page = soals_->Paginate(ctx_, q);
    EXPECT_EQ(Ids(page->data), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(page->total, 2);
    q.page.page = 0;  // read as the first page, not a failing statement
    EXPECT_EQ(Ids(soals_->Paginate(ctx_, q)->data), (std::vector<std::string>{"a", "c"}));

    struct Next {
        const char* name;
        std::string after_id;
        std::string want;
    };
    // Having no later question is a success with an empty Id, not an error, as the case after d
    // shows.
    for (const auto& c : std::vector<Next>{{"first", "a", "b"}, {"last", "d", ""}}) {
        SCOPED_TRACE(c.name);
        auto at = soals_->FindById(ctx_, c.after_id);
        auto next = soals_->FindNextCreatedAt(ctx_, "b1", *at->CreatedAt);
        ASSERT_TRUE(next.has_value()) << next.error().message;
        EXPECT_EQ(next->Id, c.want);
    }
    // A question created at exactly the time is not the next one.
    auto b = soals_->FindById(ctx_, "b");
    // Asking from one microsecond before b finds b itself, so the bound is strict to the
    // microsecond.
    EXPECT_EQ(soals_->FindNextCreatedAt(ctx_, "b1", *b->CreatedAt - microseconds(1))->Id, "b");

    auto counts = soals_->Inputted(ctx_, {"b1", "none"});
    ASSERT_TRUE(counts.has_value()) << counts.error().message;
    std::map<int, int> by_type;
    for (const auto& r : *counts) {
        EXPECT_EQ(r.BanksoalId, "b1");
        by_type[*r.TipeSoal] = *r.Total;
    }
    // Type 1 counts b and d, type 2 counts a and c. The bank without questions yields no row at
    // all rather than a zero.
    EXPECT_EQ(by_type, (std::map<int, int>{{1, 2}, {2, 2}}));

    // An update writes every column, sequence and created_at included.
    auto a = *soals_->FindById(ctx_, "a");
    a.Sequence = 9;
    a.Pertanyaan = "it's";
    a.CreatedAt.reset();
    ASSERT_TRUE(soals_->Update(ctx_, a).has_value());
    // Concatenation turns the boolean into "true", so the parts are 9, it's and true. The quote in
    // the text must reach the column intact.
    EXPECT_EQ(Q("SELECT sequence || pertanyaan || (created_at IS NULL) FROM soals WHERE id = 'a'"),
              "9it'strue");

    ASSERT_TRUE(soals_->DeleteById(ctx_, {"a", "x"}).has_value());
    EXPECT_EQ(Q("SELECT string_agg(id, ',' ORDER BY id) FROM soals"), "b,c,d");
    EXPECT_TRUE(soals_->FindById(ctx_, "a")->Id.empty());
}

TEST_F(SoalTablesTest, OptionRowsInCreationOrderAndDeleteNotIn) {
    REQUIRE_PG(db_);
    std::vector<domain::JawabanSoal> rows;
    int minute = 10;
    for (const char* id : {"c", "a", "b"}) {
        domain::JawabanSoal j;
        j.Id = id;
        j.SoalId = "s1";
        j.TextJawaban = id;
        // The minute counts down as rows are added: c gets 10, a gets 9, b gets 8. Creation order
        // is therefore b, a, c, which matches neither insertion nor id order.
        j.CreatedAt =
            base::SystemTime(sys_days(year{2024} / 1 / 1).time_since_epoch() + minutes(minute--));
        rows.push_back(j);
    }
    domain::JawabanSoal other = rows[0];
    other.Id = "o";
    other.SoalId = "s2";
    rows.push_back(other);
    ASSERT_TRUE(rows_->SaveAll(ctx_, rows).has_value());
    auto got = rows_->FindBySoalIds(ctx_, {"s1"});
    ASSERT_TRUE(got.has_value());
    std::vector<std::string> ids;
    for (const auto& r : *got) {
        ids.push_back(r.Id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(rows_->FindBySoalIds(ctx_, {})->empty());
    EXPECT_TRUE(rows_->FindById(ctx_, "none")->Id.empty());

    // Keeps only the listed options of s1, so b and c go. Row o survives although it is not
    // listed, because it belongs to s2.
    ASSERT_TRUE(rows_->DeleteNotIn(ctx_, "s1", {"a"}).has_value());
    EXPECT_EQ(Q("SELECT string_agg(id, ',' ORDER BY id) FROM jawaban_soals"), "a,o");
    ASSERT_TRUE(rows_->DeleteAll(ctx_).has_value());
    EXPECT_EQ(Q("SELECT count(*) FROM jawaban_soals"), "0");
}

TEST_F(SoalTablesTest, ManyRowsPastOneStatementsLimit) {
    REQUIRE_PG(db_);
    // PostgreSQL allows at most 65535 bind parameters in a statement; at seven per row, for
    // example, 10000 rows would need 70000.
    std::vector<domain::JawabanSoal> rows(10000);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].Id = "r" + std::to_string(i);
        rows[i].SoalId = "s";
        rows[i].TextJawaban = "t";
    }
    auto tx = component::NewDbRepository(pool_)->Begin(ctx_);
    ASSERT_TRUE(tx.has_value());
    // The transaction is passed in place of ctx_, so the whole save belongs to it. The rows are
    // counted only after Commit, as other sessions cannot see uncommitted ones.
    ASSERT_TRUE(rows_->SaveAll(**tx, rows).has_value());
    ASSERT_TRUE((*tx)->Commit().has_value());
    EXPECT_EQ(Q("SELECT count(*) FROM jawaban_soals"), "10000");
}

}  // namespace

TEST_F(SoalTablesTest, SequenceWriteLeavesAConcurrentEditInPlace) {
    REQUIRE_PG(db_);
    Open(true);
    auto s = Soal("seq", "b", 1, 0, 1);
    ASSERT_TRUE(soals_->Save(ctx_, s).has_value());
    // An edit lands between the re-sequencing's read and its write.
    auto read = soals_->FindById(ctx_, "seq");
    ASSERT_TRUE(read.has_value());
    // A copy, so the row as first read stays behind as the stale snapshot.
    domain::Soal edited = *read;
    edited.Pertanyaan = "diubah";
    edited.TipeSoal = 4;
    ASSERT_TRUE(soals_->Update(ctx_, edited).has_value());
    // Must write the sequence column alone. Writing back the whole row as first read would restore
    // the old text and type and lose the edit. The negative value must be stored as given.
    ASSERT_TRUE(soals_->UpdateSequence(ctx_, "seq", -7).has_value());
    auto got = soals_->FindById(ctx_, "seq");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Sequence, -7);
    EXPECT_EQ(got->Pertanyaan, "diubah");
    EXPECT_EQ(got->TipeSoal, 4);
    EXPECT_EQ(got->CreatedAt, s.CreatedAt);
    // An unknown id changes nothing and is no failure.
    EXPECT_TRUE(soals_->UpdateSequence(ctx_, "missing", 3).has_value());
    // Still one row, so the update of an unknown id did not insert one. This relies on the table
    // being empty when the test starts.
    EXPECT_EQ(Q("SELECT count(*) FROM soals"), "1");
}
