#include "internal/repository/siswa_ujian_repository.hpp"

#include <fmt/format.h>

#include <chrono>

#include "internal/component/db_batch.hpp"
#include "internal/component/page.hpp"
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
const component::Table<domain::JawabanPeserta> kAttemptSlots("jawaban_pesertas");

// The running attempt of an active schedule enrolled during the local day
// (from to to) of participant peserta, the one changed last.
std::string ActiveLatestOf(std::string_view peserta, std::string_view from, std::string_view to) {
    return fmt::format(
        "SELECT {} FROM siswa_ujians su JOIN jadwals j ON su.jadwal_id = j.id"
        " WHERE j.status_ujian = 1 AND su.peserta_id = {} AND su.status_ujian = 1"
        " AND su.created_at >= {} AND su.created_at < {}"
        " ORDER BY su.updated_at DESC LIMIT 1",
        kSiswaUjians.Columns("su"), peserta, from, to);
}
const std::string kActiveLatest = ActiveLatestOf("$1", "$2", "$3");

// The start time in the form the server writes it; another leaves the clock
// to the caller.
constexpr const char* kStartForm = "'^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$'";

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

// What a paper shows of a slot, in this order; the slot's other columns stay
// on the database, so a poll's forty rows cost it and the server less.
constexpr std::size_t kPaperSlotWidth = 6;
std::string PaperSlotColumns(std::string_view alias) {
    const std::string a(alias);
    return a + ".id, " + a + ".soal_id, " + a + ".jawab, " + a + ".answered, " + a +
           ".ragu_ragu, " + a + ".paper_code";
}
template <typename Row>
domain::JawabanPeserta PaperSlotFrom(const Row& r, int at) {
    domain::JawabanPeserta s;
    component::rows::Get(r[at], s.Id);
    component::rows::Get(r[at + 1], s.SoalId);
    component::rows::Get(r[at + 2], s.Jawab);
    component::rows::Get(r[at + 3], s.Answered);
    component::rows::Get(r[at + 4], s.RaguRagu);
    component::rows::Get(r[at + 5], s.PaperCode);
    return s;
}

// The rows AttemptAndSlots reads, from the attempt a (a CTE) and its
// part's slots as a paper shows them; the attempt's columns travel once,
// not beside every slot.
// Ticking, they lead as a batch member's do: its ordinal (1) and, on the
// attempt's row, the clock written by the statement's CTE c.
std::string PartRows(bool ticking = false) {
    const std::string ord = ticking ? "1::bigint AS ord, " : "";
    const std::string clock = ticking ? "(SELECT sisa_waktu FROM c) AS clock, " : "";
    return "SELECT * FROM (SELECT " + ord + "0 AS k, NULL::timestamp AS t, " + clock + "a.*, " +
           Nulls(kPaperSlotWidth) + " FROM a UNION ALL SELECT " + (ticking ? "1, " : "") +
           "1, jp.created_at, " + (ticking ? "NULL, " : "") + Nulls(kSiswaUjians.Width()) + ", " +
           PaperSlotColumns("jp") +
           " FROM a JOIN jawaban_pesertas jp ON jp.peserta_id = $1"
           " AND jp.jadwal_id = a.jadwal_id AND jp.part = a.last_part) u ORDER BY k, t";
}

// e.secs: the seconds since attempt a's start at local time now_local; a
// start time not in the form the server writes gives none.
std::string StartSeconds(std::string_view now_local) {
    return std::string(" CROSS JOIN LATERAL (SELECT CASE WHEN a.mulai_ujian_shadow ~ ") +
           kStartForm + " THEN extract(epoch FROM " + std::string(now_local) +
           "::timestamp - a.mulai_ujian_shadow::timestamp) END AS secs) e";
}

// Those seconds while within its schedule j's duration, with the clock's
// write committed lazily.
std::string SecondsInto(std::string_view now_local) {
    return StartSeconds(now_local) +
           ", (SELECT set_config('synchronous_commit', 'off', true)) AS lazy"
           " WHERE e.secs <= j.lama";
}

// Leading columns (two, or three with the clock written), then an
// attempt's columns, then a slot's: the first row holds the attempt (none:
// no attempt), every other row one slot.
// A batch's rows have its member's ordinal before them (first = 1). A
// paper read's slots carry only what a paper shows (PaperSlotColumns).
constexpr int kLead = 2;
template <typename Rows>
domain::AttemptWithSlots AttemptAndSlots(const Rows& res,
                                         int first,
                                         bool with_clock,
                                         bool paper = true) {
    domain::AttemptWithSlots out;
    if (res.empty()) {
        return out;
    }
    const int lead = first + kLead + (with_clock ? 1 : 0);
    const int at = lead + static_cast<int>(kSiswaUjians.Width());
    out.attempt = kSiswaUjians.From(res[0], lead);
    if (std::int64_t clock = 0; with_clock && res[0][first + kLead].To(clock)) {
        out.clock = clock;
    }
    if (out.attempt.Id.empty()) {
        return out;
    }
    out.slots.reserve(static_cast<std::size_t>(res.size()));
    for (int i = 0; i < res.size(); ++i) {
        if (const auto row = res[i]; !row[at].IsNull()) {
            out.slots.push_back(paper ? PaperSlotFrom(row, at) : kAttemptSlots.From(row, at));
        }
    }
    return out;
}
domain::AttemptWithSlots AttemptAndSlots(const component::Result& res) {
    return AttemptAndSlots(res, 0, false);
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
const std::string kTicking =
    "WITH m AS (SELECT * FROM unnest($1::text[], $2::timestamp[], $3::timestamp[], $4::text[],"
    " $5::timestamp[]) WITH ORDINALITY AS m(peserta_id, day_from, day_to, now_local, now_at, ord)),"
    " a AS (SELECT m.ord, x.* FROM m CROSS JOIN LATERAL (" +
    ActiveLatestOf("m.peserta_id", "m.day_from", "m.day_to") +
    ") x),"
    " x AS (SELECT a.id, m.now_at, j.lama - trunc(e.secs)::bigint AS left_s"
    " FROM a JOIN m ON m.ord = a.ord JOIN jadwals j ON j.id = a.jadwal_id" +
    SecondsInto("m.now_local") +
    "),"
    " l AS (SELECT su.id FROM siswa_ujians su WHERE su.id IN (SELECT id FROM x)"
    " AND su.status_ujian = 1 ORDER BY su.id FOR NO KEY UPDATE),"
    " c AS (UPDATE siswa_ujians su SET sisa_waktu = x.left_s, updated_at = x.now_at FROM x"
    " WHERE su.id = x.id AND su.status_ujian = 1 AND su.id IN (SELECT id FROM l)"
    " RETURNING su.id, su.sisa_waktu)"
    " SELECT * FROM (SELECT a.ord, 0 AS k, NULL::timestamp AS t,"
    " (SELECT c.sisa_waktu FROM c WHERE c.id = a.id) AS clock, " +
    kSiswaUjians.Names("a") + ", " + Nulls(kPaperSlotWidth) +
    " FROM a UNION ALL SELECT a.ord, 1, jp.created_at, NULL, " + Nulls(kSiswaUjians.Width()) +
    ", " + PaperSlotColumns("jp") +
    " FROM a JOIN jawaban_pesertas jp ON jp.peserta_id = a.peserta_id"
    " AND jp.jadwal_id = a.jadwal_id AND jp.part = a.last_part) u ORDER BY ord, k, t";
constexpr std::size_t kTickingColumns = 5;

// The same for a poll alone, on the same parameters, one value each. Its
// statement takes one attempt's row and waits for no other, so it needs no
// lock taken ahead, which would cost the database a write of its own.
const std::string kTickingOne =
    "WITH a AS (" + kActiveLatest +
    "), c AS (UPDATE siswa_ujians su SET sisa_waktu = x.left_s, updated_at = $5"
    " FROM (SELECT a.id, j.lama - trunc(e.secs)::bigint AS left_s"
    " FROM a JOIN jadwals j ON j.id = a.jadwal_id" +
    SecondsInto("$4") + ") x WHERE su.id = x.id AND su.status_ujian = 1 RETURNING su.sisa_waktu) " +
    PartRows(true);

// What answers of participants at once check before they are stored, each
// as FindActiveLatestWithSlot reads it: one row a member, its attempt and its
// slot side by side (NULL where there is none).
const std::string kWithSlot =
    "SELECT m.ord, 0, NULL, a.*, s.* FROM unnest($1::text[], $2::timestamp[], $3::timestamp[],"
    " $4::text[]) WITH ORDINALITY AS m(peserta_id, day_from, day_to, slot_id, ord)"
    " LEFT JOIN LATERAL (" +
    ActiveLatestOf("m.peserta_id", "m.day_from", "m.day_to") + ") a ON true LEFT JOIN LATERAL (" +
    kAttemptSlots.Select(
        "WHERE id = m.slot_id AND peserta_id = m.peserta_id ORDER BY created_at ASC LIMIT 1") +
    ") s ON true";
constexpr std::size_t kWithSlotColumns = 4;

// Answers of participants at once, each read as kWithSlot reads it and
// stored, in the same statement, where every check of an answer holds (see
// StoreAnswer). Each member's row gives back its read, its question's type
// and whether its answer was stored. The attempts written to are held in
// share mode in the order of their ids, as the batched clock writes lock
// them, so that two batches never wait on each other.
const std::string kStore =
    "WITH m AS (SELECT * FROM unnest($1::text[], $2::timestamp[], $3::timestamp[], $4::text[],"
    " $5::text[], $6::bigint[], $7::bigint[], $8::bigint[], $9::text[], $10::timestamp[])"
    " WITH ORDINALITY AS m(peserta_id, day_from, day_to, slot_id, jawab, valid_types,"
    " blank_types, grace, now_local, now_at, ord)),"
    " a AS (SELECT m.ord, x.* FROM m CROSS JOIN LATERAL (" +
    ActiveLatestOf("m.peserta_id", "m.day_from", "m.day_to") +
    ") x),"
    " s AS (SELECT m.ord, y.* FROM m CROSS JOIN LATERAL (" +
    kAttemptSlots.Select(
        "WHERE id = m.slot_id AND peserta_id = m.peserta_id ORDER BY created_at ASC LIMIT 1") +
    ") y),"
    " q AS (SELECT s.ord, t.tipe_soal FROM s JOIN soals t ON t.id = s.soal_id),"
    " ok AS (SELECT m.ord, s.id AS slot_id, m.peserta_id, a.id AS ujian_id, m.jawab,"
    " ((m.blank_types >> q.tipe_soal::int) & 1) = 0 AS answered, m.now_at"
    " FROM m JOIN a ON a.ord = m.ord JOIN s ON s.ord = m.ord JOIN q ON q.ord = m.ord"
    " JOIN jadwals j ON j.id = a.jadwal_id" +
    StartSeconds("m.now_local") +
    " WHERE s.jadwal_id = a.jadwal_id AND e.secs <= j.lama + m.grace"
    " AND q.tipe_soal BETWEEN 0 AND 62 AND ((m.valid_types >> q.tipe_soal::int) & 1) = 1),"
    " w AS (UPDATE jawaban_pesertas SET jawab = o.jawab, answered = o.answered,"
    " updated_at = o.now_at FROM (SELECT ok.*, l.peserta_id AS a_peserta,"
    " l.jadwal_id AS a_jadwal FROM ok JOIN siswa_ujians l ON l.id = ok.ujian_id"
    " AND l.status_ujian = 1 ORDER BY l.id FOR SHARE OF l) o"
    " WHERE jawaban_pesertas.id = o.slot_id AND jawaban_pesertas.peserta_id = o.peserta_id"
    " AND jawaban_pesertas.peserta_id = o.a_peserta AND jawaban_pesertas.jadwal_id = o.a_jadwal"
    " RETURNING o.ord)"
    " SELECT m.ord, 0, NULL, " +
    kSiswaUjians.Names("a") + ", " + kAttemptSlots.Names("s") +
    ", q.tipe_soal, EXISTS (SELECT 1 FROM w WHERE w.ord = m.ord)"
    " FROM m LEFT JOIN a ON a.ord = m.ord LEFT JOIN s ON s.ord = m.ord"
    " LEFT JOIN q ON q.ord = m.ord ORDER BY m.ord";
constexpr std::size_t kStoreColumns = 10;

class siswaUjianRepository final : public domain::SiswaUjianRepository, SimpleRows<SiswaUjian> {
public:
    explicit siswaUjianRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(pool, kSiswaUjians),
          ticking_(pool, kTicking, kTickingColumns, 64, kTickingOne),
          with_slot_(pool, kWithSlot, kWithSlotColumns),
          store_(std::move(pool), kStore, kStoreColumns) {}

    Result<SiswaUjian> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kSiswaUjians.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, {id});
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
        static const std::string sql = "WITH a AS (" + kActiveLatest + ") " + PartRows();
        return Run(db, [&](Db& w) -> Result<domain::AttemptWithSlots> {
            return AttemptAndSlots(component::Query(w, sql, ActiveLatestParams(peserta_id)));
        });
    }

    Result<domain::AttemptWithSlots> FindActiveLatestWithPartTicking(
        const base::Ctx& ctx, const std::string& peserta_id, base::SystemTime now) override {
        Params p = ActiveLatestParams(peserta_id);
        p.emplace_back(util::FormatRFC3339Local(now));
        component::rows::Bind(p, base::NullTime(now));
        // One participant's polls never share a statement, so its clock is
        // written by one of them at a time.
        auto rows = ticking_.Run(ctx, std::move(p), peserta_id);
        if (!rows) {
            return rows.error();
        }
        return AttemptAndSlots(*rows, 1, true);
    }

    Result<domain::AttemptWithSlots> FindActiveLatestWithSlot(Exec db,
                                                              const std::string& peserta_id,
                                                              const std::string& slot_id) override {
        Params p = ActiveLatestParams(peserta_id);
        p.emplace_back(slot_id);
        // A read writes nothing: any members may share it.
        auto rows = with_slot_.Run(db, std::move(p), {});
        if (!rows) {
            return rows.error();
        }
        return AttemptAndSlots(*rows, 1, false, false);
    }

    Result<AnswerStored> StoreAnswer(const base::Ctx& ctx,
                                     const std::string& peserta_id,
                                     const std::string& slot_id,
                                     const std::string& jawab,
                                     std::uint64_t valid_types,
                                     std::uint64_t blank_types,
                                     std::int64_t grace_s,
                                     base::SystemTime now) override {
        Params p = ActiveLatestParams(peserta_id);
        p.emplace_back(slot_id);
        p.emplace_back(jawab);
        // Types above 62 have no bit: their answers are never stored.
        constexpr std::uint64_t kBits = (std::uint64_t{1} << 63) - 1;
        component::rows::Bind(p, static_cast<std::int64_t>(valid_types & kBits));
        component::rows::Bind(p, static_cast<std::int64_t>(blank_types & kBits));
        component::rows::Bind(p, grace_s);
        p.emplace_back(util::FormatRFC3339Local(now));
        component::rows::Bind(p, base::NullTime(now));
        // Two answers to one slot never share a statement: the later goes in
        // the next, so the last one given is the one that stays.
        auto rows = store_.Run(ctx, std::move(p), slot_id);
        if (!rows) {
            return rows.error();
        }
        AnswerStored out;
        out.read = AttemptAndSlots(*rows, 1, false, false);
        if (!rows->empty()) {
            const auto row = (*rows)[0];
            const int at =
                1 + kLead + static_cast<int>(kSiswaUjians.Width() + kAttemptSlots.Width());
            component::rows::Get(row[at], out.tipe_soal);
            component::rows::Get(row[at + 1], out.stored);
        }
        return out;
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
    component::Batch ticking_;
    component::Batch with_slot_;
    component::Batch store_;
};

}  // namespace

std::unique_ptr<domain::SiswaUjianRepository> NewSiswaUjian(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<siswaUjianRepository>(std::move(pool));
}

}  // namespace repository
