#include "internal/repository/banksoal_repository.hpp"

#include "internal/component/rows.hpp"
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

constexpr int kDefaultPerPage = 35;

class banksoalRepository final : public domain::BanksoalRepository, component::PgRepository {
public:
    explicit banksoalRepository(std::shared_ptr<component::Pool> pool)
        : PgRepository(std::move(pool)) {}

    Status DeleteAll(Exec db) override {
        return BankContentChanged(db, Run(db, [&](Db& w) -> Status {
                                      w.exec("DELETE FROM banksoals");
                                      return domain::Ok();
                                  }));
    }

    Status DeleteById(Exec db, const std::string& id) override {
        return BankContentChanged(db, Run(db, [&](Db& w) -> Status {
                                      w.exec_params("DELETE FROM banksoals WHERE id = $1", id);
                                      return domain::Ok();
                                  }));
    }

    Result<std::vector<Banksoal>> Find(Exec db) override {
        static const std::string sql = kBanksoals.Select("ORDER BY created_at DESC");
        return Run(db, [&](Db& w) -> Result<std::vector<Banksoal>> {
            return kBanksoals.All(w.exec(sql));
        });
    }

    Result<std::vector<Banksoal>> FindByAuthor(Exec db, const std::string& author) override {
        static const std::string sql =
            kBanksoals.Select("WHERE author = $1 ORDER BY created_at DESC");
        return Run(db, [&](Db& w) -> Result<std::vector<Banksoal>> {
            return kBanksoals.All(w.exec_params(sql, author));
        });
    }

    Result<Banksoal> FindByCode(Exec db, const std::string& code) override {
        static const std::string sql = kBanksoals.Select("WHERE kode_banksoal = $1 LIMIT 1");
        return Run(db, [&](Db& w) -> Result<Banksoal> {
            return kBanksoals.First(w.exec_params(sql, code));
        });
    }

    Result<Banksoal> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kBanksoals.Select("WHERE id = $1 LIMIT 1");
        return Run(db, [&](Db& w) -> Result<Banksoal> {
            return kBanksoals.First(w.exec_params(sql, id));
        });
    }

    Result<std::vector<Banksoal>> FindByIds(Exec db, const std::vector<std::string>& ids) override {
        if (ids.empty()) {
            return std::vector<Banksoal>{};
        }
        static const std::string sql = kBanksoals.Select("WHERE id = ANY($1::text[])");
        return Run(db, [&](Db& w) -> Result<std::vector<Banksoal>> {
            return kBanksoals.All(w.exec_params(sql, component::TextArray(ids)));
        });
    }

    Result<dto::Pagination<Banksoal>> Paginate(Exec db, const dto::QueryBanksoal& q) override {
        // Below 1 the page arithmetic would divide by zero or skip backwards.
        const int page = q.pagination.page < 1 ? 1 : q.pagination.page;
        const int per_page = q.pagination.perPage < 1 ? kDefaultPerPage : q.pagination.perPage;
        component::Params p;
        std::string where;
        auto add = [&](const std::string& value, const std::string& cond) {
            if (value.empty()) {
                return;
            }
            p.emplace_back(value);
            where += where.empty() ? "WHERE " : " AND ";
            // The condition names its value "$?": the next bound position.
            std::string c = cond;
            c.replace(c.find("$?"), 2, "$" + std::to_string(p.size()));
            where += c;
        };
        add(q.AuthorID, "author = $?");
        // % and _ inside the code stay wildcards; the code itself is bound.
        add(q.Code, "kode_banksoal LIKE '%' || $? || '%'");
        add(q.MatpelID, "matpel_id = $?");
        const std::string count_sql = "SELECT count(*) FROM banksoals " + where;
        component::Params page_params = p;
        page_params.emplace_back(std::to_string(per_page));
        page_params.emplace_back(std::to_string(static_cast<std::int64_t>(per_page) * (page - 1)));
        const std::string page_sql = kBanksoals.Select(where + " ORDER BY created_at DESC LIMIT $" +
                                                       std::to_string(p.size() + 1) + " OFFSET $" +
                                                       std::to_string(p.size() + 2));
        return Run(db, [&](Db& w) -> Result<dto::Pagination<Banksoal>> {
            dto::Pagination<Banksoal> out;
            out.data = kBanksoals.All(Query(w, page_sql, page_params));
            auto counted = Query(w, count_sql, p);
            std::int64_t total = 0;
            counted[0][0].to(total);
            out.per_page = per_page;
            out.current_page = page;
            out.last_page = static_cast<int>((total + per_page - 1) / per_page);
            out.from = static_cast<std::int64_t>(per_page) * (page - 1) + 1;
            out.to = static_cast<std::int64_t>(out.data.size());
            out.total = total;
            return out;
        });
    }

    Status Save(Exec db, const Banksoal& b) override { return SaveAll(db, {b}); }

    Status SaveAll(Exec db, const std::vector<Banksoal>& list) override {
        return BankContentChanged(db, InsertAll(db, kBanksoals, list));
    }

    Status Update(Exec db, const Banksoal& b) override {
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
