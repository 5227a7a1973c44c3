// Finishes of attempts whose time ran out together, against the database:
// they share a transaction and its statements, yet each keeps its own result
// and reply, one that fails for its own attempt fails alone, and a finish
// given twice still writes one result.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "container/complete.hpp"
#include "internal/component/database.hpp"
#include "internal/component/db_batch.hpp"
#include "internal/component/db_session.hpp"
#include "internal/helper/evaluate.hpp"
#include "internal/repository/banksoal_repository.hpp"
#include "internal/repository/cache_repository.hpp"
#include "internal/repository/competence_repository.hpp"
#include "internal/repository/hasil_ujian_repository.hpp"
#include "internal/repository/jadwal_repository.hpp"
#include "internal/repository/jawaban_peserta_repository.hpp"
#include "internal/repository/jawaban_soal_repository.hpp"
#include "internal/repository/siswa_ujian_repository.hpp"
#include "internal/repository/soal_repository.hpp"
#include "internal/repository/tx_scope.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/pg.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Insert;

// Another session's transaction holding an attempt's row, so that the
// finish that locks it waits until the test lets it go.
class RowLock {
public:
    RowLock(const testsupport::ScratchDb& db, const std::string& id)
        : c_(PQconnectdb(component::ConnectionInfo(db.Part()).c_str())) {
        Run("BEGIN");
        Run("SELECT 1 FROM siswa_ujians WHERE id = '" + id + "' FOR UPDATE");
    }
    ~RowLock() {
        Release();
        PQfinish(c_);
    }
    void Release() {
        if (!released_) {
            released_ = true;
            Run("COMMIT");
        }
    }

private:
    void Run(const std::string& sql) { PQclear(PQexec(c_, sql.c_str())); }
    PGconn* c_;
    bool released_ = false;
};

class EvaluateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        // One batch under way at a time (a pool advised for one database
        // core), so that finishes at once gather behind it.
        auto pool = component::GetDatabaseConnection(db_.Part(3));
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        pool_ = *pool;
        repo_.DbRepository = component::NewDbRepository(pool_);
        repo_.CacheExamRepository = repository::NewBigCache(std::chrono::seconds(15));
        repo_.BanksoalRepository = repository::NewBanksoal(pool_);
        repo_.CompetenceRepository = repository::NewCompetence(pool_);
        repo_.JadwalRepository = repository::NewJadwal(pool_);
        repo_.SoalRepository = repository::NewSoal(pool_, db_.Part());
        repo_.JawabanSoalRepository = repository::NewJawabanSoal(pool_, db_.Part());
        repo_.JawabanPesertaRepository = repository::NewJawabanPeserta(pool_);
        repo_.SiswaUjianRepository = repository::NewSiswaUjian(pool_);
        repo_.HasilUjianRepository = repository::NewHasilUjian(pool_);
        evaluate_ = helper::NewEvaluate(&repo_, pool_);

        // A bank of two single-choice questions, both counted.
        Insert(db_, testsupport::BanksoalRow{
                        .id = "b", .persen = R"({"pilihan_ganda":100})", .code01_max = 2});
        for (const std::string q : {"q1", "q2"}) {
            Insert(db_, testsupport::SoalRow{.id = q, .banksoal_id = "b", .tipe_soal = 1});
            Insert(db_,
                   testsupport::JawabanSoalRow{.id = q + "-ok", .soal_id = q, .correct = true});
            Insert(db_, testsupport::JawabanSoalRow{.id = q + "-no", .soal_id = q});
        }
        Insert(db_, testsupport::JadwalRow{.id = "j", .banksoal_id = R"(["b"])"});
        Insert(db_, testsupport::JadwalRow{.id = "j-gone", .banksoal_id = R"(["b"])"});
    }

    // An attempt of participant p, q1 answered right and q2 wrong.
    void Attempt(const std::string& p, const std::string& jadwal = "j") {
        Insert(db_, testsupport::PesertaRow{.id = p});
        Insert(db_, testsupport::SiswaUjianRow{.id = "su-" + p,
                                               .peserta_id = p,
                                               .jadwal_id = jadwal,
                                               .mulai_ujian_shadow = "2026-01-01 07:00:00"});
        int n = 0;
        for (const auto& [q, jawab] : {std::pair{"q1", "q1-ok"}, std::pair{"q2", "q2-no"}}) {
            Insert(db_, testsupport::JawabanPesertaRow{.id = "s-" + p + "-" + std::to_string(++n),
                                                       .banksoal_id = "b",
                                                       .soal_id = q,
                                                       .peserta_id = p,
                                                       .jadwal_id = jadwal,
                                                       .jawab = jawab,
                                                       .answered = true});
        }
    }

    std::string Result(const std::string& p) {
        return db_.Exec(
            "SELECT h.code01_correct || '/' || h.code01_wrong || ' ' || h.check_point_auto || ' of "
            "' || h.check_point_max || ', ' || (SELECT string_agg(s.point::text, ',' ORDER BY "
            "s.id) "
            "FROM jawaban_pesertas s WHERE s.peserta_id = h.peserta_id) || ', status ' || "
            "(SELECT status_ujian FROM siswa_ujians WHERE id = h.ujian_id) FROM hasil_ujians h "
            "WHERE h.peserta_id = '" +
            p + "'");
    }

    testsupport::ScratchDb db_;
    std::shared_ptr<component::Pool> pool_;
    container::Repository repo_;
    std::unique_ptr<domain::EvaluateHelper> evaluate_;
};

TEST_F(EvaluateTest, FinishesTogetherShareATransactionAndKeepTheirOwnResults) {
    // One finished alone inside a transaction, the way the operator's forced
    // finish goes: the others must end exactly as it does.
    Attempt("alone");
    {
        const base::Ctx bg = base::Ctx::Background();
        auto opened = repo_.DbRepository->Begin(bg);
        ASSERT_TRUE(opened.has_value());
        repository::TxScope tx(bg, std::move(*opened));
        ASSERT_TRUE(evaluate_->FinishExamIn(*tx, "su-alone", {}).has_value());
        ASSERT_TRUE(tx.Commit().has_value());
    }
    const std::string expected = Result("alone");
    ASSERT_EQ(expected, "1/1 50 of 100, 50,0, status 3");

    const std::vector<std::string> together = {"p1", "p2", "p3", "p4", "p5"};
    for (const auto& p : together) {
        Attempt(p);
    }
    Attempt("p-gone", "j-gone");
    db_.Exec("DELETE FROM jadwals WHERE id = 'j-gone'");

    // The first finish waits on its attempt's lock; the others gather behind
    // it and go together once it is let go.
    const auto before = component::Batch::All();
    std::future<domain::Status> first;
    std::vector<std::pair<std::string, std::future<domain::Status>>> rest;
    // Made after the calls, so gone before them on every way out.
    RowLock held(db_, "su-p1");
    first = std::async(std::launch::async,
                       [&] { return evaluate_->FinishExam(base::Ctx::Background(), "su-p1"); });
    auto until = [](auto done) {
        for (int i = 0; i < 5000 && !done(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
        return done();
    };
    ASSERT_TRUE(until([&] { return component::Batch::All().statements > before.statements; }));
    for (const std::string id : {"su-p2", "su-p3", "su-p4", "su-p5", "su-p-gone", "su-p2"}) {
        rest.emplace_back(id, std::async(std::launch::async, [&, id] {
                              return evaluate_->FinishExam(base::Ctx::Background(), id);
                          }));
    }
    ASSERT_TRUE(until([&] { return component::Batch::All().waiting == before.waiting + 6; }));
    held.Release();

    EXPECT_TRUE(first.get().has_value());
    int gone = 0;
    for (auto& [id, f] : rest) {
        const auto st = f.get();
        if (id == "su-p-gone") {
            ++gone;
            ASSERT_FALSE(st.has_value());
            EXPECT_EQ(st.error().message, domain::ErrUjianNotFound().message);
        } else {
            EXPECT_TRUE(st.has_value()) << id << ": " << st.error().message;
        }
    }
    EXPECT_EQ(gone, 1);
    for (const auto& p : together) {
        EXPECT_EQ(Result(p), expected) << p;
    }
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM hasil_ujians WHERE peserta_id = 'p2'"), "1");
    EXPECT_EQ(db_.Exec("SELECT status_ujian FROM siswa_ujians WHERE id = 'su-p-gone'"), "1");
    // The leader's batch, then one for the rest but the second finish of p2,
    // which waits for the first of its attempt and finds it finished.
    const auto after = component::Batch::All();
    EXPECT_EQ(after.members - before.members, 7u);
    EXPECT_EQ(after.statements - before.statements, 3u);
}

}  // namespace
