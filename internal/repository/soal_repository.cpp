/*
 * Stores exam questions in the soals table and reads them back, with Pertanyaan sealed by a column
 * cipher on the way in and opened on the way out. Writes that carry a whole Soal seal a copy and
 * bind it through kSoals; every write that reaches the database hands its finished Status to
 * BankContentChanged. Reads that return Soal entities go through Rows or One, which run the
 * statement and decrypt afterwards, while Paginate decrypts by itself because ReadPage fetches its
 * rows. A new query returning Soal must do the same, or callers would receive the sealed text.
 */
#include "internal/repository/soal_repository.hpp"

#include <algorithm>

#include "internal/component/page.hpp"
#include "internal/repository/column_cipher.hpp"
#include "internal/repository/exam_bank_repository.hpp"

namespace repository {

namespace {

using component::Db;
using component::Query;
using domain::Exec;
using domain::Result;
using domain::Soal;
using domain::SoalInputted;
using domain::Status;

const component::Table<Soal> kSoals("soals");
// Used just to map the grouped rows of Inputted, whose SQL is written by hand.
const component::Table<SoalInputted> kInputted("soals");

class soalRepository final : public domain::SoalRepository, component::PgRepository {
public:
    soalRepository(std::shared_ptr<component::Pool> pool, const config::Config::DatabasePart& db)
        : PgRepository(std::move(pool)), cipher_(db) {}

    Status DeleteAll(Exec db) override {
        // Run is an argument here, so the delete has finished before BankContentChanged is entered
        // and its Status is what gets passed on. The other writes keep this shape.
        return BankContentChanged(db, Run(db, [&](Db& w) -> Status {
                                      w.Exec("DELETE FROM soals");
                                      return domain::Ok();
                                  }));
    }

    Status DeleteById(Exec db, const std::vector<std::string>& ids) override {
        // No ids means no row can change, so neither the statement nor BankContentChanged is run.
        if (ids.empty()) {
            return domain::Ok();
        }
        return BankContentChanged(db, Run(db, [&](Db& w) -> Status {
                                      w.ExecParams("DELETE FROM soals WHERE id = ANY($1::text[])",
                                                   component::TextArray(ids));
                                      return domain::Ok();
                                  }));
    }

    // Picks the order from sequence_type: 0 sorts by tipe_soal and then by age, 1 follows the
    // stored sequence, and any other value, such as 2, adds no ORDER BY, so PostgreSQL may return
    // the rows in any order.
    Result<std::vector<Soal>> FindByBanksoalId(Exec db,
                                               const std::string& banksoal_id,
                                               int sequence_type) override {
        static const std::string by_type =
            kSoals.Select("WHERE banksoal_id = $1 ORDER BY tipe_soal ASC, created_at ASC");
        static const std::string by_sequence =
            kSoals.Select("WHERE banksoal_id = $1 ORDER BY sequence ASC");
        static const std::string as_stored = kSoals.Select("WHERE banksoal_id = $1");
        const std::string& sql = sequence_type == 0   ? by_type
                                 : sequence_type == 1 ? by_sequence
                                                      : as_stored;
        return Rows(db, [&](Db& w) { return w.ExecParams(sql, banksoal_id); });
    }

    Result<std::vector<Soal>> FindByBanksoalIds(Exec db,
                                                const std::vector<std::string>& ids) override {
        static const std::string sql = kSoals.Select(
            "WHERE banksoal_id = ANY($1::text[]) ORDER BY tipe_soal ASC, created_at ASC");
        return ListBy(db, sql, ids);
    }

    Result<Soal> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kSoals.Select("WHERE id = $1 ORDER BY created_at LIMIT 1");
        return One(db, [&](Db& w) { return w.ExecParams(sql, id); });
    }

    Result<std::vector<Soal>> FindByIds(Exec db, const std::vector<std::string>& ids) override {
        static const std::string sql =
            kSoals.Select("WHERE id = ANY($1::text[]) ORDER BY created_at ASC");
        return ListBy(db, sql, ids);
    }

    // Finds the earliest question of the bank created later than the given moment. The comparison
    // is strict, so rows whose created_at equals the bound value are left out, including several
    // that share it.
    Result<Soal> FindNextCreatedAt(Exec db,
                                   const std::string& banksoal_id,
                                   base::SystemTime after) override {
        static const std::string sql = kSoals.Select(
            "WHERE banksoal_id = $1 AND created_at > $2::timestamp ORDER BY created_at ASC "
            "LIMIT 1");
        component::Params p;
        component::rows::Bind(p, banksoal_id);
        component::rows::Bind(p, base::NullTime(after));
        return One(db, [&](Db& w) { return Query(w, sql, p); });
    }

    // Counts questions per bank and type. A pair without questions forms no group: a bank with 3
    // questions of type 1 and none of type 2 gives one row with total 3, so callers must read a
    // missing pair as zero.
    Result<std::vector<SoalInputted>> Inputted(Exec db,
                                               const std::vector<std::string>& ids) override {
        if (ids.empty()) {
            return std::vector<SoalInputted>{};
        }
        return Run(db, [&](Db& w) -> Result<std::vector<SoalInputted>> {
            return kInputted.All(
                w.ExecParams("SELECT banksoal_id, count(*)::integer AS total, tipe_soal FROM soals "
                             "WHERE banksoal_id = ANY($1::text[]) GROUP BY tipe_soal, banksoal_id",
                             component::TextArray(ids)));
        });
    }

    Result<dto::Pagination<Soal>> Paginate(Exec db, const dto::QuerySoal& q) override {
        static const auto list = component::Paged(kSoals, "ORDER BY created_at ASC");
        component::Where where;
        where.And("banksoal_id = $?", q.banksoal_id);
        // Zero or a negative type leaves this filter out, and the page then covers every type in
        // the bank.
        if (q.tipe_soal > 0) {
            where.And("tipe_soal = $?", q.tipe_soal);
        }
        auto page = component::ReadPage(*pool_, db, list, where, q.page);
        if (page) {
            for (auto& s : page->data) {
                cipher_.Open(s.Pertanyaan);
            }
        }
        return page;
    }

    Status Save(Exec db, const Soal& soal) override { return SaveAll(db, {soal}); }

    // Seals and binds all rows before the first statement is sent, so a sealing failure returns
    // with nothing written. The inserts then share one Run, and BankContentChanged is called once
    // for the whole list, not once per chunk.
    Status SaveAll(Exec db, const std::vector<Soal>& list) override {
        if (list.empty()) {
            return domain::Ok();
        }
        std::vector<component::Params> chunks;
        // Each row takes one parameter per column and a statement may bind at most kMaxParams, so
        // the list is cut into chunks of this many rows. If per were 1000, 2500 rows would make
        // chunks of 1000, 1000 and 500.
        const std::size_t per = component::kMaxParams / kSoals.Width();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i % per == 0) {
                chunks.emplace_back();
                chunks.back().reserve(std::min(per, list.size() - i) * kSoals.Width());
            }
            // Sealing works in place, so it is done on a copy and the caller's question keeps its
            // readable text.
            Soal row = list[i];
            if (auto st = cipher_.Seal(row.Pertanyaan); !st) {
                return st;
            }
            kSoals.Append(chunks.back(), row);
        }
        return BankContentChanged(db, Run(db, [&](Db& w) -> Status {
                                      for (const auto& p : chunks) {
                                          // The row count is recovered from the parameters, which
                                          // works because each row appended exactly Width values.
                                          // The last chunk may be shorter and then gets a
                                          // statement of its own size.
                                          Query(w, kSoals.Insert(p.size() / kSoals.Width()), p);
                                      }
                                      return domain::Ok();
                                  }));
    }

    Status Update(Exec db, const Soal& soal) override {
        // The parameters come from kSoals.Of in column order, so $1 is the id only as long as the
        // id stays the first mapped column.
        static const std::string sql = kSoals.Update("WHERE id = $1");
        Soal row = soal;
        if (auto st = cipher_.Seal(row.Pertanyaan); !st) {
            return st;
        }
        return BankContentChanged(db, Run(db, [&](Db& w) -> Status {
                                      Query(w, sql, kSoals.Of(row));
                                      return domain::Ok();
                                  }));
    }

    // Touches the sequence column alone, so the sealed text stays as stored and no cipher step is
    // needed.
    Status UpdateSequence(Exec db, const std::string& id, int sequence) override {
        return BankContentChanged(db, Run(db, [&](Db& w) -> Status {
                                      w.ExecParams("UPDATE soals SET sequence = $2 WHERE id = $1",
                                                   id, sequence);
                                      return domain::Ok();
                                  }));
    }

private:
    // Runs a statement that yields many questions and opens each Pertanyaan in place. Decryption
    // waits until Run has returned successfully; a failed query passes its error through
    // unchanged.
    template <typename F>
    Result<std::vector<Soal>> Rows(Exec db, F&& statement) {
        auto rows =
            Run(db, [&](Db& w) -> Result<std::vector<Soal>> { return kSoals.All(statement(w)); });
        if (rows) {
            for (auto& s : *rows) {
                cipher_.Open(s.Pertanyaan);
            }
        }
        return rows;
    }

    template <typename F>
    Result<Soal> One(Exec db, F&& statement) {
        auto row = Run(db, [&](Db& w) -> Result<Soal> { return kSoals.First(statement(w)); });
        // Success alone does not prove that a row was found: a Soal with an empty Id holds no
        // stored text, so it is returned as it is.
        if (row && !row->Id.empty()) {
            cipher_.Open(row->Pertanyaan);
        }
        return row;
    }

    // Binds the whole list as one array in $1, so its length does not count against the parameter
    // limit. The SQL passed in must therefore compare with ANY($1::text[]). An empty list is
    // answered without a query.
    Result<std::vector<Soal>> ListBy(Exec db,
                                     const std::string& sql,
                                     const std::vector<std::string>& values) {
        if (values.empty()) {
            return std::vector<Soal>{};
        }
        return Rows(db, [&](Db& w) { return w.ExecParams(sql, component::TextArray(values)); });
    }

    ColumnCipher cipher_;
};

}  // namespace

std::unique_ptr<domain::SoalRepository> NewSoal(std::shared_ptr<component::Pool> pool,
                                                const config::Config::DatabasePart& db) {
    return std::make_unique<soalRepository>(std::move(pool), db);
}

}  // namespace repository
