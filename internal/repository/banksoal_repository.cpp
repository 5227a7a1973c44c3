/*
 * Reads and changes the banksoals table. Every method that writes passes the status of its
 * statement through BankContentChanged and returns what that gives back, while the reading methods
 * return what Run or ReadPage gives them. Save is SaveAll with a list of one, so inserts share a
 * single path. A new writing method needs the same BankContentChanged step to behave like the
 * others.
 */
#include "internal/repository/banksoal_repository.hpp"

#include "internal/component/page.hpp"
#include "internal/repository/exam_bank_repository.hpp"

namespace repository {

namespace {

using component::Db;
using component::Query;
using domain::Banksoal;
using domain::Exec;
using domain::Result;
using domain::Status;

const component::Table<Banksoal> kBanksoals("banksoals");

class banksoalRepository final : public domain::BanksoalRepository, component::PgRepository {
public:
    explicit banksoalRepository(std::shared_ptr<component::Pool> pool)
        : PgRepository(std::move(pool)) {}

    Status DeleteAll(Exec db) override {
        // Run is an argument here, so the delete has finished before BankContentChanged starts and
        // receives its status.
        return BankContentChanged(db, Run(db, [&](Db& w) -> Status {
                                      w.Exec("DELETE FROM banksoals");
                                      return domain::Ok();
                                  }));
    }

    Status DeleteById(Exec db, const std::string& id) override {
        return BankContentChanged(db, Run(db, [&](Db& w) -> Status {
                                      // An id that matches no row is not told apart from one that
                                      // was deleted; both give Ok here.
                                      w.ExecParams("DELETE FROM banksoals WHERE id = $1", id);
                                      return domain::Ok();
                                  }));
    }

    Result<std::vector<Banksoal>> Find(Exec db) override {
        static const std::string sql = kBanksoals.Select("ORDER BY created_at DESC");
        return Run(db, [&](Db& w) -> Result<std::vector<Banksoal>> {
            return kBanksoals.All(w.Exec(sql));
        });
    }

    Result<std::vector<Banksoal>> FindByAuthor(Exec db, const std::string& author) override {
        static const std::string sql =
            kBanksoals.Select("WHERE author = $1 ORDER BY created_at DESC");
        return Run(db, [&](Db& w) -> Result<std::vector<Banksoal>> {
            return kBanksoals.All(w.ExecParams(sql, author));
        });
    }

    Result<Banksoal> FindByCode(Exec db, const std::string& code) override {
        // Without an ORDER BY, LIMIT 1 leaves the choice to the database if two rows share a code.
        static const std::string sql = kBanksoals.Select("WHERE kode_banksoal = $1 LIMIT 1");
        return Run(db, [&](Db& w) -> Result<Banksoal> {
            return kBanksoals.First(w.ExecParams(sql, code));
        });
    }

    Result<Banksoal> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kBanksoals.Select("WHERE id = $1 LIMIT 1");
        return Run(
            db, [&](Db& w) -> Result<Banksoal> { return kBanksoals.First(w.ExecParams(sql, id)); });
    }

    Result<std::vector<Banksoal>> FindByIds(Exec db, const std::vector<std::string>& ids) override {
        // An empty list can match nothing, so the answer is given without going to the database.
        if (ids.empty()) {
            return std::vector<Banksoal>{};
        }
        // Rows come back in no promised order and unknown ids are simply absent, so callers must
        // pair rows with ids by value, not by position.
        static const std::string sql = kBanksoals.Select("WHERE id = ANY($1::text[])");
        return Run(db, [&](Db& w) -> Result<std::vector<Banksoal>> {
            return kBanksoals.All(w.ExecParams(sql, component::TextArray(ids)));
        });
    }

    Result<dto::Pagination<Banksoal>> Paginate(Exec db, const dto::QueryBanksoal& q) override {
        // The list SQL is the same for each call and built once; the filters depend on q and are
        // collected anew in where.
        static const auto list = component::Paged(kBanksoals, "ORDER BY created_at DESC");
        // The code filter below matches anywhere in kode_banksoal: AB also finds XAB1.
        component::Where where;
        where.AndGiven("author = $?", q.AuthorID);
        // % and _ inside the code stay wildcards; the code itself is bound.
        where.AndGiven("kode_banksoal LIKE '%' || $? || '%'", q.Code);
        where.AndGiven("matpel_id = $?", q.MatpelID);
        return component::ReadPage(*pool_, db, list, where, q.page);
    }

    Status Save(Exec db, const Banksoal& b) override { return SaveAll(db, {b}); }

    Status SaveAll(Exec db, const std::vector<Banksoal>& list) override {
        return BankContentChanged(db, InsertAll(db, kBanksoals, list));
    }

    Status Update(Exec db, const Banksoal& b) override {
        // $1 in the WHERE clause is the id, so the parameters that Of(b) lists must start with it.
        static const std::string sql = kBanksoals.Update("WHERE id = $1");
        return BankContentChanged(db, Run(db, [&](Db& w) -> Status {
                                      Query(w, sql, kBanksoals.Of(b));
                                      return domain::Ok();
                                  }));
    }
};

}  // namespace

std::unique_ptr<domain::BanksoalRepository> NewBanksoal(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<banksoalRepository>(std::move(pool));
}

}  // namespace repository
