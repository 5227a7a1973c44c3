/*
 * Keeps one stored summary row per banksoal and computes figures about a banksoal from other
 * tables. GetSummary01 to GetSummary03 aggregate siswa_ujians and hasil_ujians in hand-written SQL
 * and store nothing themselves. Save writes a BanksoalSummary as an insert or, if the bank already
 * has a row, as an update of that row.
 */
#include "internal/repository/banksoal_summary_repository.hpp"

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::BanksoalSummary;
using domain::BanksoalSummary01;
using domain::BanksoalSummary02;
using domain::BanksoalSummary03;
using domain::Exec;
using domain::Result;
using domain::Status;

const component::Table<BanksoalSummary> kBanksoalSummaries("banksoal_summaries");
const component::Table<BanksoalSummary01> kPerSchedule("siswa_ujians");
const component::Table<BanksoalSummary02> kDurations("siswa_ujians");
const component::Table<BanksoalSummary03> kResults("hasil_ujians");

// The insert, or on the bank's existing row every column but its id.
std::string UpsertSql() {
    // ON CONFLICT needs a unique index on banksoal_id; without one PostgreSQL rejects the
    // statement.
    std::string sql = kBanksoalSummaries.Insert(1) + " ON CONFLICT (banksoal_id) DO UPDATE SET ";
    bool first = true;
    util::json::ForEachMember<BanksoalSummary>([&](auto d) {
        std::string col = util::ToSnakeCase(d.name);
        // banksoal_id is the conflict key and equal already; leaving out id lets the stored row
        // keep its own even when the new value carries another. The return skips just this member.
        if (col == "id" || col == "banksoal_id") {
            return;
        }
        // EXCLUDED is the row that the insert tried to add. With columns a and b left after the
        // skip, the text becomes a = EXCLUDED.a, b = EXCLUDED.b.
        sql += (first ? "" : ", ") + col + " = EXCLUDED." + col;
        first = false;
    });
    return sql;
}

class banksoalSummaryRepository final : public domain::BanksoalSummaryRepository,
                                        SimpleRows<BanksoalSummary> {
public:
    explicit banksoalSummaryRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kBanksoalSummaries) {}

    Result<BanksoalSummary> FindByBanksoalId(Exec db, const std::string& banksoal_id) override {
        static const std::string sql = kBanksoalSummaries.Select("WHERE banksoal_id = $1 LIMIT 1");
        return One(db, sql, {banksoal_id});
    }

    Result<std::vector<BanksoalSummary>> FindByBanksoalIds(
        Exec db, const std::vector<std::string>& banksoal_ids) override {
        static const std::string sql =
            kBanksoalSummaries.Select("WHERE banksoal_id = ANY($1::text[])");
        return ListBy(db, sql, banksoal_ids);
    }

    Result<std::vector<BanksoalSummary01>> GetSummary01(Exec db,
                                                        const std::string& banksoal_id) override {
        // Three rows, two with jadwal_id 1 and one with 2, give the totals 2 and 1. A jadwal_id
        // without rows for this bank is absent, not zero.
        static const std::string sql =
            "SELECT jadwal_id, COUNT(*) AS total FROM siswa_ujians WHERE banksoal_id = $1 "
            "GROUP BY jadwal_id";
        return Run(db, [&](component::Db& w) -> Result<std::vector<BanksoalSummary01>> {
            return kPerSchedule.All(component::Query(w, sql, {banksoal_id}));
        });
    }

    Result<BanksoalSummary02> GetSummary02(Exec db, const std::string& banksoal_id) override {
        // The measured value is lama minus sisa_waktu, so 90 and 30 count as 60. An aggregate
        // without GROUP BY gives one row even if nothing matches, with NULL in every column, and
        // stddev is NULL for a single row too.
        static const std::string sql =
            "SELECT avg(jadwals.lama-siswa_ujians.sisa_waktu)::float8 AS avg_duration, "
            "stddev(jadwals.lama-siswa_ujians.sisa_waktu)::float8 AS ds_duration, "
            "min(jadwals.lama-siswa_ujians.sisa_waktu) AS lowest_duration, "
            "max(jadwals.lama-siswa_ujians.sisa_waktu) AS highest_duration "
            "FROM siswa_ujians INNER JOIN jadwals ON jadwals.id = siswa_ujians.jadwal_id "
            "WHERE siswa_ujians.banksoal_id = $1";
        return Run(db, [&](component::Db& w) -> Result<BanksoalSummary02> {
            return kDurations.First(component::Query(w, sql, {banksoal_id}));
        });
    }

    Result<BanksoalSummary03> GetSummary03(Exec db, const std::string& banksoal_id) override {
        // max_point is the average of check_point_max, not a maximum. The other point figures use
        // the sum of manual and auto, 3 and 7 counting as 10; if either is NULL the sum is NULL
        // and the aggregates skip it.
        static const std::string sql =
            "SELECT avg(check_point) AS avg_result, stddev(check_point) AS ds_result, "
            "min(check_point) AS lowest_result, max(check_point) AS highest_result, "
            "avg(check_point_max) AS max_point, "
            "avg(check_point_manual+check_point_auto) AS avg_point, "
            "stddev(check_point_manual+check_point_auto) AS ds_point, "
            "min(check_point_manual+check_point_auto) AS lowest_point, "
            "max(check_point_manual+check_point_auto) AS highest_point "
            "FROM hasil_ujians WHERE banksoal_id = $1";
        return Run(db, [&](component::Db& w) -> Result<BanksoalSummary03> {
            return kResults.First(component::Query(w, sql, {banksoal_id}));
        });
    }

    Status Save(Exec db, const BanksoalSummary& s) override {
        static const std::string sql = UpsertSql();
        return Exec1(db, sql, kBanksoalSummaries.Of(s));
    }
};

}  // namespace

std::unique_ptr<domain::BanksoalSummaryRepository> NewBanksoalSummary(
    std::shared_ptr<component::Pool> pool) {
    return std::make_unique<banksoalSummaryRepository>(std::move(pool));
}

}  // namespace repository
