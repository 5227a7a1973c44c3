#include "internal/repository/siswa_ujian_repository.hpp"

#include <boost/describe/class.hpp>
#include <chrono>

#include "internal/component/db_batch.hpp"
#include "internal/component/page.hpp"
#include "internal/repository/running_attempt.hpp"
#include "internal/repository/simple_rows.hpp"
#include "internal/util/local_day.hpp"
#include "internal/util/timefmt.hpp"

namespace repository {

namespace {

using component::Db;
using component::Params;
using domain::Exec;
using domain::Result;
using domain::SiswaUjian;
using domain::Status;

const component::Table<SiswaUjian> kSiswaUjians("siswa_ujians");

const std::string kActiveLatest = ActiveLatestOf("$1", "$2", "$3");

// The participant and the whole local day: an attempt enrolled in its last
// minute counts.
Params ActiveLatestParams(const std::string& peserta_id) {
    auto [start, end] = util::LocalDayBounds(std::chrono::system_clock::now());
    Params p{peserta_id};
    component::rows::Bind(p, base::NullTime(start));
    component::rows::Bind(p, base::NullTime(end));
    return p;
}

// NULL in every column of a table, for the other side of a union.
std::string Nulls(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += i == 0 ? "NULL" : ", NULL";
    }
    return s;
}

// What a paper shows of a slot; the slot's other columns stay on the
// database, so a poll's forty rows cost it and the server less.
struct PaperSlot {
    std::string Id, SoalId;
    std::optional<std::string> Jawab;
    bool Answered = false;
    bool RaguRagu = false;
    std::optional<std::string> PaperCode;
};
BOOST_DESCRIBE_STRUCT(PaperSlot, (), (Id, SoalId, Jawab, Answered, RaguRagu, PaperCode))
const component::Table<PaperSlot> kPaperSlots("jawaban_pesertas");

domain::JawabanPeserta SlotOf(PaperSlot s) {
    domain::JawabanPeserta out;
    out.Id = std::move(s.Id);
    out.SoalId = std::move(s.SoalId);
    out.Jawab = std::move(s.Jawab);
    out.Answered = s.Answered;
    out.RaguRagu = s.RaguRagu;
    out.PaperCode = std::move(s.PaperCode);
    return out;
}

using component::rows::Skip;

// The rows of an attempt and its slots: the first holds the attempt (none:
// no attempt), every other one slot; k and t order them.
struct PartRow {
    Skip K, T;
    SiswaUjian Attempt;
    PaperSlot Slot;
};
BOOST_DESCRIBE_STRUCT(PartRow, (), (K, T, Attempt, Slot))

// The same, with the clock the statement wrote on the attempt's row.
struct TickRow {
    Skip K, T;
    std::optional<std::int64_t> Clock;
    SiswaUjian Attempt;
    PaperSlot Slot;
};
BOOST_DESCRIBE_STRUCT(TickRow, (), (K, T, Clock, Attempt, Slot))

// One participant's running attempt of today: the participant and the whole
// local day, as ActiveLatestParams gives them.
struct PollIn {
    std::string PesertaId;
    base::NullTime DayFrom, DayTo;
    std::string NowLocal;  // the local clock time, as the start time is written
    base::NullTime NowAt;
};
BOOST_DESCRIBE_STRUCT(PollIn, (), (PesertaId, DayFrom, DayTo, NowLocal, NowAt))

// The rows a part's read gives, from the attempt a (a CTE) and its part's
// slots as a paper shows them, for participant peserta; the attempt's
// columns travel once, not beside every slot.
// Ticking, they lead as a batch member's do: its ordinal (1) and, on the
// attempt's row, the clock written by the statement's CTE c.
std::string PartRows(std::string_view peserta, bool ticking = false) {
    const std::string ord = ticking ? "1::bigint AS ord, " : "";
    const std::string clock = ticking ? "(SELECT sisa_waktu FROM c) AS clock, " : "";
    return "SELECT * FROM (SELECT " + ord + "0 AS k, NULL::timestamp AS t, " + clock + "a.*, " +
           Nulls(kPaperSlots.Width()) + " FROM a UNION ALL SELECT " + (ticking ? "1, " : "") +
           "1, jp.created_at, " + (ticking ? "NULL, " : "") + Nulls(kSiswaUjians.Width()) + ", " +
           kPaperSlots.Names("jp") +
           " FROM a JOIN jawaban_pesertas jp ON jp.peserta_id = " + std::string(peserta) +
           " AND jp.jadwal_id = a.jadwal_id AND jp.part = a.last_part) u" + " ORDER BY k, t";
}

// Those seconds while within its schedule j's duration, with the clock's
// write committed lazily.
std::string SecondsInto(std::string_view now_local) {
    return StartSeconds(now_local) +
           ", (SELECT set_config('synchronous_commit', 'off', true)) AS lazy"
           " WHERE e.secs <= j.lama";
}

// Paper reads of participants in their handlers at once, each as
// FindActiveLatestWithPart reads it, and its clock written as UpdateClock
// writes it, lazily: the schedule's duration less the whole seconds from the
// start time to now, while that is not over. A start time not in the form
// the server writes leaves the clock to the caller; one in that form that is
// no date fails the statement. The attempts whose clock is written are locked
// in the order of their ids first, as the batched answers lock them, so that
// two batches never wait on each other; one whose time is over is left alone
// for its finish.
std::string Ticking(const component::batched::Members<PollIn>& m) {
    return "WITH m AS (SELECT * FROM " + m.From() +
           "),"
           " a AS (SELECT m.ord, x.* FROM m CROSS JOIN LATERAL (" +
           ActiveLatestOf(m) +
           ") x),"
           " x AS (SELECT a.id, " +
           m[&PollIn::NowAt] +
           ", j.lama - trunc(e.secs)::bigint AS left_s"
           " FROM a JOIN m ON m.ord = a.ord JOIN jadwals j ON j.id = a.jadwal_id" +
           SecondsInto(m[&PollIn::NowLocal]) +
           "),"
           " l AS (SELECT su.id FROM siswa_ujians su WHERE su.id IN (SELECT id FROM x)"
           " AND su.status_ujian = 1 ORDER BY su.id FOR NO KEY UPDATE),"
           " c AS (UPDATE siswa_ujians su SET sisa_waktu = x.left_s, updated_at = x.now_at FROM x"
           " WHERE su.id = x.id AND su.status_ujian = 1 AND su.id IN (SELECT id FROM l)"
           " RETURNING su.id, su.sisa_waktu)"
           " SELECT * FROM (SELECT a.ord, 0 AS k, NULL::timestamp AS t,"
           " (SELECT c.sisa_waktu FROM c WHERE c.id = a.id) AS clock, " +
           kSiswaUjians.Names("a") + ", " + Nulls(kPaperSlots.Width()) +
           " FROM a UNION ALL SELECT a.ord, 1, jp.created_at, NULL, " +
           Nulls(kSiswaUjians.Width()) + ", " + kPaperSlots.Names("jp") +
           " FROM a JOIN jawaban_pesertas jp ON jp.peserta_id = a.peserta_id"
           " AND jp.jadwal_id = a.jadwal_id AND jp.part = a.last_part) u ORDER BY ord, k, t";
}

// The same for a poll alone. Its statement takes one attempt's row and waits
// for no other, so it needs no lock taken ahead, which would cost the
// database a write of its own.
std::string TickingOne(const component::batched::Members<PollIn>& p) {
    return "WITH a AS (" + ActiveLatestOf(p) +
           "), c AS (UPDATE siswa_ujians su SET sisa_waktu = x.left_s, updated_at = " +
           p[&PollIn::NowAt] +
           " FROM (SELECT a.id, j.lama - trunc(e.secs)::bigint AS left_s"
           " FROM a JOIN jadwals j ON j.id = a.jadwal_id" +
           SecondsInto(p[&PollIn::NowLocal]) +
           ") x WHERE su.id = x.id AND su.status_ujian = 1 RETURNING su.sisa_waktu) " +
           PartRows(p[&PollIn::PesertaId], true);
}

struct IdIn {
    std::string Id;
};
BOOST_DESCRIBE_STRUCT(IdIn, (), (Id))

// Attempts of a batch of finishes, locked as the batched clock writes and
// answers lock them: in the order of their ids.
const component::batched::Many<IdIn> kLockForFinish([](const auto& m) {
    return kSiswaUjians.Select("WHERE id IN (SELECT " + m[&IdIn::Id] + " FROM " + m.From() +
                               ") ORDER BY id FOR NO KEY UPDATE");
});

struct ClosedIn {
    std::string Id;
    std::int64_t StatusWas = 0;
    std::optional<std::string> SelesaiUjian;
    std::int64_t SisaWaktu = 0;
    base::NullTime UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(ClosedIn, (), (Id, StatusWas, SelesaiUjian, SisaWaktu, UpdatedAt))

const component::batched::Many<ClosedIn> kCloseAll([](const auto& m) {
    return "UPDATE siswa_ujians su SET status_ujian = " + std::to_string(domain::kUjianFinished) +
           ", selesai_ujian = " + m[&ClosedIn::SelesaiUjian] +
           ", sisa_waktu = " + m[&ClosedIn::SisaWaktu] +
           ", updated_at = " + m[&ClosedIn::UpdatedAt] + " FROM " + m.From() +
           " WHERE su.id = " + m[&ClosedIn::Id] +
           " AND su.status_ujian = " + m[&ClosedIn::StatusWas] + " RETURNING su.id";
});

class siswaUjianRepository final : public domain::SiswaUjianRepository, SimpleRows<SiswaUjian> {
public:
    explicit siswaUjianRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(pool, kSiswaUjians), ticking_(std::move(pool), Ticking, 64, TickingOne) {}

    Result<SiswaUjian> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kSiswaUjians.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, {id});
    }

    Result<std::vector<SiswaUjian>> LockForFinish(Exec db,
                                                  const std::vector<std::string>& ids) override {
        if (ids.empty()) {
            return std::vector<SiswaUjian>{};
        }
        std::vector<IdIn> in;
        in.reserve(ids.size());
        for (const auto& id : ids) {
            in.push_back({id});
        }
        return Many(db, kLockForFinish.Sql(), kLockForFinish.Bind(in));
    }

    Result<std::vector<std::string>> CloseAll(Exec db, const std::vector<Closed>& rows) override {
        std::vector<std::string> out;
        if (rows.empty()) {
            return out;
        }
        std::vector<ClosedIn> in;
        in.reserve(rows.size());
        for (const auto& r : rows) {
            in.push_back({r.id, r.status_was, r.selesai_ujian, r.sisa_waktu, r.updated_at});
        }
        return Run(db, [&](Db& w) -> Result<std::vector<std::string>> {
            auto res = component::Query(w, kCloseAll.Sql(), kCloseAll.Bind(in));
            for (const auto& row : res) {
                out.push_back(row[0].As<std::string>());
            }
            return out;
        });
    }

    Result<std::vector<SiswaUjian>> FindByIds(Exec db,
                                              const std::vector<std::string>& ids) override {
        static const std::string sql = kSiswaUjians.Select("WHERE id = ANY($1::text[])");
        return ListBy(db, sql, ids);
    }

    Result<std::vector<SiswaUjian>> FindByPesertaId(Exec db,
                                                    const std::string& peserta_id) override {
        static const std::string sql = kSiswaUjians.Select("WHERE peserta_id = $1");
        return Many(db, sql, {peserta_id});
    }

    Result<std::vector<SiswaUjian>> FindByJadwalId(Exec db, const std::string& jadwal_id) override {
        static const std::string sql = kSiswaUjians.Select("WHERE jadwal_id = $1");
        return Many(db, sql, {jadwal_id});
    }

    Result<SiswaUjian> FindByPesertaIdAndBanksoalId(Exec db,
                                                    const std::string& peserta_id,
                                                    const std::string& banksoal_id) override {
        static const std::string sql =
            kSiswaUjians.Select("WHERE peserta_id = $1 AND banksoal_id = $2 LIMIT 1");
        return One(db, sql, {peserta_id, banksoal_id});
    }

    Result<SiswaUjian> FindByPesertaIdAndJadwalId(Exec db,
                                                  const std::string& peserta_id,
                                                  const std::string& jadwal_id) override {
        static const std::string sql =
            kSiswaUjians.Select("WHERE peserta_id = $1 AND jadwal_id = $2 LIMIT 1");
        return One(db, sql, {peserta_id, jadwal_id});
    }

    Result<SiswaUjian> FindByPesertaIdAndBanksoalIdAndJadwalId(
        Exec db,
        const std::string& peserta_id,
        const std::string& banksoal_id,
        const std::string& jadwal_id) override {
        static const std::string sql = kSiswaUjians.Select(
            "WHERE peserta_id = $1 AND banksoal_id = $2 AND jadwal_id = $3 LIMIT 1");
        return One(db, sql, {peserta_id, banksoal_id, jadwal_id});
    }

    Result<std::vector<SiswaUjian>> FindByPesertaIdAndJadwalIds(
        Exec db,
        const std::string& peserta_id,
        const std::vector<std::string>& jadwal_ids) override {
        static const std::string sql =
            kSiswaUjians.Select("WHERE peserta_id = $1 AND jadwal_id = ANY($2::text[])");
        if (jadwal_ids.empty()) {
            return std::vector<SiswaUjian>{};
        }
        return Many(db, sql, {peserta_id, component::TextArray(jadwal_ids)});
    }

    Result<SiswaUjian> FindActiveLatestByPesertaId(Exec db,
                                                   const std::string& peserta_id) override {
        return One(db, kActiveLatest, ActiveLatestParams(peserta_id));
    }

    Result<domain::AttemptWithSlots> FindActiveLatestWithPart(
        Exec db, const std::string& peserta_id) override {
        static const std::string sql = "WITH a AS (" + kActiveLatest + ") " + PartRows("$1");
        return Run(db, [&](Db& w) -> Result<domain::AttemptWithSlots> {
            return AttemptAndSlots(component::rows::AllFlat<PartRow>(
                                       component::Query(w, sql, ActiveLatestParams(peserta_id))),
                                   SlotOf);
        });
    }

    Result<domain::AttemptWithSlots> FindActiveLatestWithPartTicking(
        const base::Ctx& ctx, const std::string& peserta_id, base::SystemTime now) override {
        auto in = Today<PollIn>(peserta_id);
        in.NowLocal = util::FormatRFC3339Local(now);
        in.NowAt = base::NullTime(now);
        // One participant's polls never share a statement, so its clock is
        // written by one of them at a time.
        auto rows = ticking_.Run(ctx, in, peserta_id);
        if (!rows) {
            return rows.error();
        }
        return AttemptAndSlots(std::move(*rows), SlotOf);
    }

    Result<dto::Pagination<SiswaUjian>> Paginate(Exec db, const dto::QuerySiswaUjian& q) override {
        // to is one past the page's last row, as the operator's front end reads it.
        static const component::PagedList<SiswaUjian> list{
            "SELECT " + kSiswaUjians.Columns("su") + " FROM siswa_ujians su",
            "SELECT count(*) FROM siswa_ujians su", "ORDER BY su.created_at DESC",
            &component::Table<SiswaUjian>::All, component::PageTo::kPastLast};
        component::Where where;
        where.And("su.jadwal_id = $?", q.JadwalId);
        // The total counts the schedule's attempts whatever the other filters.
        const component::Where schedule = where;
        // % and _ inside the text stay wildcards; the text itself is bound.
        where.AndGiven(
            "EXISTS (SELECT 1 FROM pesertas ps WHERE ps.id = su.peserta_id AND "
            "ps.no_ujian LIKE '%' || $? || '%')",
            q.Peserta);
        if (q.Status >= 0) {
            where.And("su.status_ujian = $?", q.Status);
        }
        where.AndGiven(
            "EXISTS (SELECT 1 FROM group_members gm WHERE gm.student_id = su.peserta_id "
            "AND gm.group_id = ANY($?::text[]))",
            q.GroupId);
        return component::ReadPage(*pool_, db, list, where, schedule, q.page);
    }

    Status Save(Exec db, const SiswaUjian& row) override { return SaveRows(db, {row}); }

    Result<bool> Update(Exec db,
                        const SiswaUjian& row,
                        domain::SiswaUjianCols cols,
                        std::int64_t expected_status) override {
        Params p{row.Id, std::to_string(expected_status)};
        std::string set;
        std::uint32_t bit = 1;
        util::json::ForEachMember<SiswaUjian>([&](auto d) {
            // The id, participant and schedule name the attempt: never rewritten.
            if ((cols & bit) != 0 && bit > (1u << 2)) {
                component::rows::Bind(p, row.*d.pointer);
                set += (set.empty() ? "" : ", ") + util::ToSnakeCase(d.name) + " = $" +
                       std::to_string(p.size());
            }
            bit <<= 1;
        });
        if (set.empty()) {
            return false;
        }
        const std::string sql =
            "UPDATE siswa_ujians SET " + set + " WHERE id = $1 AND status_ujian = $2";
        return Run(db, [&](Db& w) -> Result<bool> {
            return component::Query(w, sql, p).AffectedRows() > 0;
        });
    }

    Result<bool> UpdateClock(const base::Ctx& ctx,
                             const std::string& id,
                             std::int64_t sisa_waktu,
                             const base::NullTime& updated_at) override {
        // set_config(..., true) lasts until the end of this statement's own
        // transaction, so the pooled session keeps waiting for the disk on
        // every other commit.
        static const std::string kSql =
            "UPDATE siswa_ujians SET sisa_waktu = $3, updated_at = $4"
            " FROM (SELECT set_config('synchronous_commit', 'off', true)) AS lazy"
            " WHERE id = $1 AND status_ujian = $2";
        Params p{id, std::to_string(domain::kUjianRunning)};
        component::rows::Bind(p, sisa_waktu);
        component::rows::Bind(p, updated_at);
        return Run(ctx, [&](Db& w) -> Result<bool> {
            return component::Query(w, kSql, p).AffectedRows() > 0;
        });
    }

    Status DeleteById(Exec db, const std::string& id) override {
        return Exec1(db, "DELETE FROM siswa_ujians WHERE id = $1", {id});
    }

    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM siswa_ujians", {}); }

private:
    component::Batched<PollIn, TickRow> ticking_;
};

}  // namespace

std::unique_ptr<domain::SiswaUjianRepository> NewSiswaUjian(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<siswaUjianRepository>(std::move(pool));
}

}  // namespace repository
