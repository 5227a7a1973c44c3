/*
 * Stores exam results, one wide row per ujian_id, and the check answers beside them. A single
 * column walk, ForEachColumn, drives everything about the result row: the statement texts, the
 * bound values and the reading of rows, so their positions agree by construction. Statements are
 * assembled once on first use, and the methods append their own conditions. Lists and pages share
 * one filter and one order. Check answers fit the ordinary table mapping and need none of this.
 */
#include "internal/repository/hasil_ujian_repository.hpp"

#include <fmt/format.h>

#include "internal/component/page.hpp"

namespace repository {

namespace {

using component::Db;
using component::Params;
using component::Query;
using domain::CheckAnswer;
using domain::Exec;
using domain::HasilUjian;
using domain::Result;
using domain::Status;

// f(column, member) over every column in table order. The record has more
// members than one description holds, so its columns are named here.
template <typename H, typename F>
void ForEachColumn(H& h, F&& f) {
    // Built once: 16 codes with four names each give 64 columns, from code01_correct to
    // code16_void.
    static const std::vector<std::string> code_cols = [] {
        std::vector<std::string> out;
        for (int t = 1; t <= 16; ++t) {
            for (const char* what : {"correct", "wrong", "point", "void"}) {
                out.push_back(fmt::format("code{:02d}_{}", t, what));
            }
        }
        return out;
    }();
    // The id must stay first, because the update statement finds its row by $1.
    f("id", h.Id);
    f("ujian_id", h.UjianId);
    f("banksoal_id", h.BanksoalId);
    f("peserta_id", h.PesertaId);
    f("jadwal_id", h.JadwalId);
    f("check_point_max", h.CheckPointMax);
    f("check_point", h.CheckPoint);
    f("check_point_auto", h.CheckPointAuto);
    f("check_point_manual", h.CheckPointManual);
    std::size_t k = 0;
    // Names and members advance in step, so kHasilUjianCodes must have its entries in code order
    // and no more than 16 of them, or k runs past the names. Index 4, for example, is
    // code02_correct and meets the second entry's correct member. The four calls must keep the
    // order of the names above.
    for (const auto& c : domain::kHasilUjianCodes) {
        f(code_cols[k++], h.*c.correct);
        f(code_cols[k++], h.*c.wrong);
        f(code_cols[k++], h.*c.point);
        f(code_cols[k++], h.*c.void_);
    }
    f("duration", h.Duration);
    f("created_at", h.CreatedAt);
    f("updated_at", h.UpdatedAt);
}

struct Statements {
    std::string select;  // SELECT <columns> FROM hasil_ujians
    std::string insert;
    std::string update;  // WHERE id = $1
    // Number of columns, and so of bound values per row: 9 before the codes, 64 for sixteen codes
    // and 3 after them make 76.
    std::size_t width = 0;
};

const Statements& Sql() {
    static const Statements s = [] {
        Statements out;
        std::string cols, sel, set;
        // Supplies only the member types and the walk; its values are not read.
        HasilUjian probe;
        ForEachColumn(probe, [&](const std::string& col, auto& member) {
            using M = std::remove_cvref_t<decltype(member)>;
            const bool first = out.width == 0;
            ++out.width;
            cols += (first ? "" : ", ") + col;
            set += (first ? "" : ", ") + col + " = $" + std::to_string(out.width);
            sel += first ? "" : ", ";
            // Times are selected as whole microseconds since 1970, so 1.5 seconds past it reads as
            // 1500000. The alias keeps the column's own name.
            if constexpr (component::rows::kIsTime<M>) {
                sel += "(extract(epoch from hasil_ujians." + col + ") * 1000000)::bigint AS " + col;
            } else {
                sel += "hasil_ujians." + col;
            }
        });
        out.select = "SELECT " + sel + " FROM hasil_ujians";
        out.insert = "INSERT INTO hasil_ujians (" + cols + ") VALUES (";
        for (std::size_t i = 1; i <= out.width; ++i) {
            out.insert += (i == 1 ? "$" : ",$") + std::to_string(i);
        }
        out.insert += ")";
        // SET also assigns id = $1, which changes nothing but lets insert and update take the same
        // bound values.
        out.update = "UPDATE hasil_ujians SET " + set + " WHERE id = $1";
        return out;
    }();
    return s;
}

// One value per column in walk order, so value n belongs to placeholder $n.
Params Bound(const HasilUjian& h) {
    Params p;
    p.reserve(Sql().width);
    ForEachColumn(
        h, [&](const std::string&, const auto& member) { component::rows::Bind(p, member); });
    return p;
}

// Reads by position, not by name, so it fits only rows selected with Sql().select.
HasilUjian From(const component::Row& r) {
    HasilUjian h;
    int i = 0;
    ForEachColumn(h,
                  [&](const std::string&, auto& member) { component::rows::Get(r[i++], member); });
    return h;
}

std::vector<HasilUjian> AllOf(const component::Result& res) {
    std::vector<HasilUjian> out;
    out.reserve(res.size());
    for (const auto& row : res) {
        out.push_back(From(row));
    }
    return out;
}

// The list filter. Group and major filters are existence tests, so a
// participant in several of the groups still gives one row.
component::Where Filter(const dto::QueryHasilUjian& q) {
    component::Where where;
    where.AndGiven("hasil_ujians.jadwal_id = $?", q.JadwalId);
    where.AndGiven(
        "EXISTS (SELECT 1 FROM group_members gm WHERE gm.student_id = "
        "hasil_ujians.peserta_id AND gm.group_id = ANY($?::text[]))",
        q.GroupIds);
    where.AndGiven(
        "EXISTS (SELECT 1 FROM pesertas ps WHERE ps.id = hasil_ujians.peserta_id AND "
        "ps.jurusan_id = ANY($?::text[]))",
        q.JurusanIds);
    return where;
}

// Newest first; the id keeps rows of one instant in a fixed order, so pages
// neither repeat nor skip them.
constexpr std::string_view kOrder = "ORDER BY hasil_ujians.created_at DESC, hasil_ujians.id ASC";

class hasilUjianRepository final : public domain::HasilUjianRepository, component::PgRepository {
public:
    explicit hasilUjianRepository(std::shared_ptr<component::Pool> pool)
        : PgRepository(std::move(pool)) {}

    // A plain insert: a second result for the same ujian_id breaks the unique key that ON CONFLICT
    // below relies on, and comes back as a failure.
    Status Save(Exec db, const HasilUjian& h) override {
        return Run(db, [&](Db& w) -> Status {
            Query(w, Sql().insert, Bound(h));
            return domain::Ok();
        });
    }

    // False means a result for this ujian_id was already there; it is left untouched.
    Result<bool> SaveIfAbsent(Exec db, const HasilUjian& h) override {
        static const std::string sql = Sql().insert + " ON CONFLICT (ujian_id) DO NOTHING";
        return Run(
            db, [&](Db& w) -> Result<bool> { return Query(w, sql, Bound(h)).AffectedRows() > 0; });
    }

    // Returns the ujian_ids that were really inserted, because RETURNING skips rows dropped by the
    // conflict. If the list holds one ujian_id twice, the first row is stored and the second
    // ignored.
    Result<std::vector<std::string>> SaveAllIfAbsent(Exec db,
                                                     const std::vector<HasilUjian>& rows) override {
        std::vector<std::string> saved;
        if (rows.empty()) {
            return saved;
        }
        // One insert of every row, unless the bound values would pass the
        // limit: a batch of finishes is far below it.
        return Run(db, [&](Db& w) -> Result<std::vector<std::string>> {
            // Rows per statement, rounded down. With 76 columns, a limit of 1000 values would
            // allow 13 rows, which bind 988.
            const std::size_t per = component::kMaxParams / Sql().width;
            for (std::size_t at = 0; at < rows.size(); at += per) {
                const std::size_t n = std::min(per, rows.size() - at);
                // The insert text already holds the placeholders of one row, so the inner loop
                // starts at the second.
                std::string sql = Sql().insert;
                Params p = Bound(rows[at]);
                for (std::size_t k = 1; k < n; ++k) {
                    sql += ",(";
                    for (std::size_t c = 0; c < Sql().width; ++c) {
                        // Numbering runs on across the rows: with 76 columns, the row at k = 1
                        // begins at $77.
                        sql += (c == 0 ? "$" : ",$") + std::to_string(k * Sql().width + c + 1);
                    }
                    sql += ")";
                    const Params more = Bound(rows[at + k]);
                    p.insert(p.end(), more.begin(), more.end());
                }
                sql += " ON CONFLICT (ujian_id) DO NOTHING RETURNING ujian_id";
                for (const auto& row : Query(w, sql, p)) {
                    saved.push_back(row[0].As<std::string>());
                }
            }
            return saved;
        });
    }

    // Writes every column from h, so h should come from a full read. An id without a row is no
    // error.
    Status Update(Exec db, const HasilUjian& h) override {
        return Run(db, [&](Db& w) -> Status {
            Query(w, Sql().update, Bound(h));
            return domain::Ok();
        });
    }

    Result<HasilUjian> FindByUjianId(Exec db, const std::string& ujian_id) override {
        static const std::string sql = Sql().select + " WHERE ujian_id = $1 LIMIT 1";
        return One(db, sql, ujian_id);
    }

    Result<HasilUjian> FindByUjianIdForUpdate(Exec db, const std::string& ujian_id) override {
        // FOR UPDATE locks the row until the transaction ends, so the caller needs to pass one;
        // outside it the lock is gone once the statement is done.
        static const std::string sql = Sql().select + " WHERE ujian_id = $1 LIMIT 1 FOR UPDATE";
        return One(db, sql, ujian_id);
    }

    Result<HasilUjian> FindById(Exec db, const std::string& id) override {
        static const std::string sql = Sql().select + " WHERE id = $1 LIMIT 1";
        return One(db, sql, id);
    }

    Result<std::vector<HasilUjian>> FindByJadwalId(Exec db, const std::string& jadwal_id) override {
        static const std::string sql = Sql().select + " WHERE jadwal_id = $1";
        return Run(db, [&](Db& w) -> Result<std::vector<HasilUjian>> {
            return AllOf(w.ExecParams(sql, jadwal_id));
        });
    }

    Result<std::vector<HasilUjian>> FindByPesertaIds(
        Exec db, const std::vector<std::string>& peserta_ids) override {
        static const std::string sql = Sql().select + " WHERE peserta_id = ANY($1::text[])";
        // An empty list is answered without a query.
        if (peserta_ids.empty()) {
            return std::vector<HasilUjian>{};
        }
        return Run(db, [&](Db& w) -> Result<std::vector<HasilUjian>> {
            return AllOf(w.ExecParams(sql, component::TextArray(peserta_ids)));
        });
    }

    Result<dto::Pagination<HasilUjian>> Paginate(Exec db, const dto::QueryHasilUjian& q) override {
        // The count query uses the bare table name without an alias, so the same filter text,
        // which names hasil_ujians in full, fits both queries.
        static const component::PagedList<HasilUjian> list{
            Sql().select, "SELECT count(*) FROM hasil_ujians", std::string(kOrder), &AllOf};
        return component::ReadPage(*pool_, db, list, Filter(q), q.page);
    }

    // Same filter and order as Paginate, but all rows at once.
    Result<std::vector<HasilUjian>> Find(Exec db, const dto::QueryHasilUjian& q) override {
        const auto where = Filter(q);
        const std::string sql = Sql().select + where.Text() + " " + std::string(kOrder);
        return Run(db, [&](Db& w) -> Result<std::vector<HasilUjian>> {
            return AllOf(Query(w, sql, where.Values()));
        });
    }

    Status DeleteByUjianId(Exec db, const std::string& ujian_id) override {
        return Run(db, [&](Db& w) -> Status {
            w.ExecParams("DELETE FROM hasil_ujians WHERE ujian_id = $1", ujian_id);
            return domain::Ok();
        });
    }

    Status DeleteAll(Exec db) override {
        return Run(db, [&](Db& w) -> Status {
            w.Exec("DELETE FROM hasil_ujians");
            return domain::Ok();
        });
    }

private:
    // No match is a success with a default record, not an error, so callers have to look at its
    // fields to tell. This holds for the locking read too, which then locks nothing.
    Result<HasilUjian> One(Exec db, const std::string& sql, const std::string& value) {
        return Run(db, [&](Db& w) -> Result<HasilUjian> {
            auto res = w.ExecParams(sql, value);
            return res.empty() ? HasilUjian{} : From(res[0]);
        });
    }
};

const component::Table<CheckAnswer> kCheckAnswers("check_answers");

// Check answers are only added and removed here; there is no read or update.
class checkAnswerRepository final : public domain::CheckAnswerRepository, component::PgRepository {
public:
    explicit checkAnswerRepository(std::shared_ptr<component::Pool> pool)
        : PgRepository(std::move(pool)) {}

    Status Save(Exec db, const CheckAnswer& c) override {
        static const std::string sql = kCheckAnswers.Insert(1);
        return Run(db, [&](Db& w) -> Status {
            Query(w, sql, kCheckAnswers.Of(c));
            return domain::Ok();
        });
    }

    // Removes all rows of this participant in this schedule; finding none is also a success.
    Status DeleteByJadwalAndPeserta(Exec db,
                                    const std::string& jadwal_id,
                                    const std::string& peserta_id) override {
        return Run(db, [&](Db& w) -> Status {
            w.ExecParams("DELETE FROM check_answers WHERE jadwal_id = $1 AND peserta_id = $2",
                         jadwal_id, peserta_id);
            return domain::Ok();
        });
    }

    Status DeleteAll(Exec db) override {
        return Run(db, [&](Db& w) -> Status {
            w.Exec("DELETE FROM check_answers");
            return domain::Ok();
        });
    }
};

}  // namespace

// Both stores can share one pool, since each keeps its own shared pointer to it.
std::unique_ptr<domain::HasilUjianRepository> NewHasilUjian(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<hasilUjianRepository>(std::move(pool));
}

std::unique_ptr<domain::CheckAnswerRepository> NewCheckAnswer(
    std::shared_ptr<component::Pool> pool) {
    return std::make_unique<checkAnswerRepository>(std::move(pool));
}

}  // namespace repository
