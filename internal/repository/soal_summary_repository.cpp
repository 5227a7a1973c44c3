/*
 * Keeps per-question statistics in soal_summaries and computes fresh ones from the answers in
 * jawaban_pesertas. GetSummary01 only aggregates and stores nothing; saving is a separate SaveAll
 * call with finished SoalSummary rows. SaveAll turns the rows into one array per column, and a
 * single INSERT unnests them back into rows, so InsertSql and ColumnArrays must agree on the order
 * of the columns.
 */
#include "internal/repository/soal_summary_repository.hpp"

#include "internal/component/db_array.hpp"
#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Exec;
using domain::Result;
using domain::SoalSummary;
using domain::SoalSummary01;
using domain::Status;

const component::Table<SoalSummary> kSoalSummaries("soal_summaries");
const component::Table<SoalSummary01> kAggregate("jawaban_pesertas");

// Chooses the cast for a column's array from the member's C++ type. Anything not listed falls to
// text[], so a member of a further numeric type needs its own branch: PostgreSQL does not
// implicitly turn text into a number on insert.
template <typename M>
constexpr const char* kArrayType = std::is_same_v<M, std::int64_t>     ? "bigint[]"
                                   : std::is_same_v<M, double>         ? "float8[]"
                                   : std::is_same_v<M, base::NullTime> ? "timestamp[]"
                                                                       : "text[]";

// One array parameter per column: a bank's questions can outnumber what a
// VALUES list may bind (65535 values), and one statement keeps the insert
// all-or-nothing.
std::string InsertSql() {
    std::string cols, arrays;
    int n = 0;
    // Builds the column names and the casts in one pass, so the nth name always pairs with $n. A
    // first member Id of string type would give the column id and the cast $1::text[].
    util::json::ForEachMember<SoalSummary>([&](auto d) {
        using M = std::remove_cvref_t<decltype(std::declval<SoalSummary&>().*d.pointer)>;
        cols += (n == 0 ? "" : ", ") + util::ToSnakeCase(d.name);
        arrays += (n == 0 ? "$" : ", $") + std::to_string(n + 1) + "::" + kArrayType<M>;
        ++n;
    });
    return "INSERT INTO soal_summaries (" + cols + ") SELECT * FROM unnest(" + arrays + ")";
}

// Turns rows into columns: the rows (a, 1) and (b, 2) become one array holding a and b and another
// holding 1 and 2. Each row adds one element to every array, which keeps their lengths equal;
// unnest would pad a shorter one with NULLs.
component::Params ColumnArrays(const std::vector<SoalSummary>& list) {
    component::Params arrays(kSoalSummaries.Width(), std::string("{"));
    component::Params row;
    row.reserve(kSoalSummaries.Width());
    for (const auto& s : list) {
        row.clear();
        kSoalSummaries.Append(row, s);
        for (std::size_t c = 0; c < row.size(); ++c) {
            component::AppendArrayElement(*arrays[c], row[c]);
        }
    }
    for (auto& a : arrays) {
        a->push_back('}');
    }
    return arrays;
}

class soalSummaryRepository final : public domain::SoalSummaryRepository, SimpleRows<SoalSummary> {
public:
    explicit soalSummaryRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kSoalSummaries) {}

    Result<std::vector<SoalSummary>> FindByBanksoalId(Exec db,
                                                      const std::string& banksoal_id) override {
        static const std::string sql =
            kSoalSummaries.Select("WHERE banksoal_id = $1 ORDER BY created_at ASC, id ASC");
        return Many(db, sql, {banksoal_id});
    }

    Result<std::vector<SoalSummary01>> GetSummary01(Exec db,
                                                    const std::string& banksoal_id) override {
        // The counts are independent. An answer with a NULL iscorrect is neither correct nor wrong
        // yet still counts in total_done. The point aggregates skip NULLs, and stddev is the
        // sample form: points 0 and 10 give about 7.07, while a single answer gives NULL. A
        // question without answers has no row.
        static const std::string sql =
            "SELECT soal_id, COUNT(CASE WHEN answered = false THEN 1 END) AS total_void, "
            "COUNT(CASE WHEN iscorrect = true THEN 1 END) AS total_correct, "
            "COUNT(CASE WHEN iscorrect = false THEN 1 END) AS total_wrong, "
            "avg(point) AS avg_point, stddev(point) AS ds_point, max(point) AS highest_point, "
            "min(point) AS lowest_point, COUNT(1) AS total_done FROM jawaban_pesertas "
            "WHERE banksoal_id = $1 GROUP BY soal_id";
        return Run(db, [&](component::Db& w) -> Result<std::vector<SoalSummary01>> {
            return kAggregate.All(component::Query(w, sql, {banksoal_id}));
        });
    }

    Status SaveAll(Exec db, const std::vector<SoalSummary>& list) override {
        if (list.empty()) {
            return domain::Ok();
        }
        static const std::string sql = InsertSql();
        return Exec1(db, sql, ColumnArrays(list));
    }
};

}  // namespace

std::unique_ptr<domain::SoalSummaryRepository> NewSoalSummary(
    std::shared_ptr<component::Pool> pool) {
    return std::make_unique<soalSummaryRepository>(std::move(pool));
}

}  // namespace repository
