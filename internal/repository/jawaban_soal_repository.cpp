/*
 * Reads and writes rows of jawaban_soals, keeping the answer text sealed in the database and open
 * in memory. Text passes through Seal on its way into an INSERT or UPDATE and through Open after a
 * SELECT, so callers handle plain text only. The statements run inside Run, and the writes hand
 * its status to BankContentChanged, which a new write method here must do as well. The cipher is
 * set up once from the database configuration and shared by all calls.
 */
#include "internal/repository/jawaban_soal_repository.hpp"

#include <algorithm>

#include "internal/component/rows.hpp"
#include "internal/repository/column_cipher.hpp"
#include "internal/repository/exam_bank_repository.hpp"

namespace repository {

namespace {

using component::Db;
using component::Query;
using domain::Exec;
using domain::JawabanSoal;
using domain::Result;
using domain::Status;

const component::Table<JawabanSoal> kJawabanSoals("jawaban_soals");

class jawabanSoalRepository final : public domain::JawabanSoalRepository, component::PgRepository {
public:
    jawabanSoalRepository(std::shared_ptr<component::Pool> pool,
                          const config::Config::DatabasePart& db)
        : PgRepository(std::move(pool)), cipher_(db) {}

    Status DeleteAll(Exec db) override {
        return BankContentChanged(db, Run(db, [&](Db& w) -> Status {
                                      w.Exec("DELETE FROM jawaban_soals");
                                      return domain::Ok();
                                  }));
    }

    Status DeleteNotIn(Exec db,
                       const std::string& soal_id,
                       const std::vector<std::string>& keep) override {
        // An empty keep list deletes every answer of soal_id, because id <> ALL of an empty array
        // is true for each row. With keep {a, b}, an answer c of the same soal goes while a and b
        // stay.
        return BankContentChanged(
            db, Run(db, [&](Db& w) -> Status {
                w.ExecParams(
                    "DELETE FROM jawaban_soals WHERE soal_id = $1 AND id <> ALL($2::text[])",
                    soal_id, component::TextArray(keep));
                return domain::Ok();
            }));
    }

    Result<JawabanSoal> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kJawabanSoals.Select("WHERE id = $1 LIMIT 1");
        auto row = Run(db, [&](Db& w) -> Result<JawabanSoal> {
            return kJawabanSoals.First(w.ExecParams(sql, id));
        });
        // Opening happens after Run has returned, and only when there is a row; a failed result
        // goes back as it came.
        if (row) {
            Open(*row);
        }
        return row;
    }

    Result<std::vector<JawabanSoal>> FindBySoalIds(
        Exec db, const std::vector<std::string>& soal_ids) override {
        static const std::string sql =
            kJawabanSoals.Select("WHERE soal_id = ANY($1::text[]) ORDER BY created_at ASC");
        // No ids can match no rows, so the database is not asked.
        if (soal_ids.empty()) {
            return std::vector<JawabanSoal>{};
        }
        auto rows = Run(db, [&](Db& w) -> Result<std::vector<JawabanSoal>> {
            return kJawabanSoals.All(w.ExecParams(sql, component::TextArray(soal_ids)));
        });
        if (rows) {
            for (auto& r : *rows) {
                Open(r);
            }
        }
        return rows;
    }

    Status Save(Exec db, const JawabanSoal& row) override { return SaveAll(db, {row}); }

    Status SaveAll(Exec db, const std::vector<JawabanSoal>& rows) override {
        if (rows.empty()) {
            return domain::Ok();
        }
        std::vector<component::Params> chunks;
        // One statement can carry at most kMaxParams values, so rows are split into chunks of per
        // rows. If per were 3, 7 rows would open chunks at i = 0, 3 and 6, reserving room for 3, 3
        // and 1 rows.
        const std::size_t per = component::kMaxParams / kJawabanSoals.Width();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i % per == 0) {
                chunks.emplace_back();
                chunks.back().reserve(std::min(per, rows.size() - i) * kJawabanSoals.Width());
            }
            // Seal changes the text in place, so it works on a copy and the caller's rows stay
            // readable.
            JawabanSoal row = rows[i];
            // All rows are sealed before Run is called, so a sealing failure returns with nothing
            // written.
            if (auto st = Seal(row); !st) {
                return st;
            }
            kJawabanSoals.Append(chunks.back(), row);
        }
        return BankContentChanged(
            db, Run(db, [&](Db& w) -> Status {
                for (const auto& p : chunks) {
                    // The row count is recovered from the number of values, which lets the shorter
                    // last chunk get an INSERT of its own size.
                    Query(w, kJawabanSoals.Insert(p.size() / kJawabanSoals.Width()), p);
                }
                return domain::Ok();
            }));
    }

    Status Update(Exec db, const JawabanSoal& row) override {
        static const std::string sql = kJawabanSoals.Update("WHERE id = $1");
        JawabanSoal sealed = row;
        if (auto st = Seal(sealed); !st) {
            return st;
        }
        return BankContentChanged(db, Run(db, [&](Db& w) -> Status {
                                      // The WHERE clause takes the id from $1, so Of has to yield
                                      // the id as its first value.
                                      Query(w, sql, kJawabanSoals.Of(sealed));
                                      return domain::Ok();
                                  }));
    }

private:
    // An answer without text has nothing to encrypt and counts as success, which keeps a missing
    // text missing.
    Status Seal(JawabanSoal& row) const {
        return row.TextJawaban ? cipher_.Seal(*row.TextJawaban) : domain::Ok();
    }
    void Open(JawabanSoal& row) const {
        if (row.TextJawaban) {
            cipher_.Open(*row.TextJawaban);
        }
    }

    ColumnCipher cipher_;
};

}  // namespace

std::unique_ptr<domain::JawabanSoalRepository> NewJawabanSoal(
    std::shared_ptr<component::Pool> pool, const config::Config::DatabasePart& db) {
    return std::make_unique<jawabanSoalRepository>(std::move(pool), db);
}

}  // namespace repository
