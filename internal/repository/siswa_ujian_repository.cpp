#include "internal/repository/siswa_ujian_repository.hpp"

#include <fmt/format.h>

#include <boost/describe/class.hpp>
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
const component::Table<domain::JawabanPeserta> kSlots("jawaban_pesertas");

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
domain::JawabanPeserta SlotOf(domain::JawabanPeserta s) { return s; }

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

// An attempt and one whole slot side by side, on one row.
struct SlotRow {
    Skip K, T;
    SiswaUjian Attempt;
    domain::JawabanPeserta Slot;
};
BOOST_DESCRIBE_STRUCT(SlotRow, (), (K, T, Attempt, Slot))

// The same, with the slot's question type and whether the answer was stored.
struct StoreRow {
    Skip K, T;
    SiswaUjian Attempt;
    domain::JawabanPeserta Slot;
    std::optional<std::int64_t> TipeSoal;
    bool Stored = false;
};
BOOST_DESCRIBE_STRUCT(StoreRow, (), (K, T, Attempt, Slot, TipeSoal, Stored))

// One participant's running attempt of today: the participant and the whole
// local day, as ActiveLatestParams gives them.
struct PollIn {
    std::string PesertaId;
    base::NullTime DayFrom, DayTo;
    std::string NowLocal;  // the local clock time, as the start time is written
    base::NullTime NowAt;
};
BOOST_DESCRIBE_STRUCT(PollIn, (), (PesertaId, DayFrom, DayTo, NowLocal, NowAt))

struct WithSlotIn {
    std::string PesertaId;
    base::NullTime DayFrom, DayTo;
    std::string SlotId;
};
BOOST_DESCRIBE_STRUCT(WithSlotIn, (), (PesertaId, DayFrom, DayTo, SlotId))

struct StoreIn {
    std::string PesertaId;
    base::NullTime DayFrom, DayTo;
    std::string SlotId, Jawab;
    // One bit a question type: those whose answer fits, those it leaves blank.
    std::int64_t ValidTypes = 0, BlankTypes = 0;
    std::int64_t Grace = 0;  // seconds past the schedule's end still taken
    std::string NowLocal;
    base::NullTime NowAt;
};
BOOST_DESCRIBE_STRUCT(
    StoreIn,
    (),
    (PesertaId, DayFrom, DayTo, SlotId, Jawab, ValidTypes, BlankTypes, Grace, NowLocal, NowAt))

// The participant and the whole local day: an attempt enrolled in its last
// minute counts.
template <typename In>
In Today(const std::string& peserta_id) {
    auto [start, end] = util::LocalDayBounds(std::chrono::system_clock::now());
    In in{};
    in.PesertaId = peserta_id;
    in.DayFrom = base::NullTime(start);
    in.DayTo = base::NullTime(end);
    return in;
}

template <typename R>
domain::AttemptWithSlots AttemptAndSlots(std::vector<R> rows) {
    domain::AttemptWithSlots out;
    if (rows.empty()) {
        return out;
    }
    out.attempt = std::move(rows.front().Attempt);
    if constexpr (std::is_same_v<R, TickRow>) {
        out.clock = rows.front().Clock;
    }
    if (out.attempt.Id.empty()) {
        return out;
    }
    out.slots.reserve(rows.size());
    for (auto& r : rows) {
        if (!r.Slot.Id.empty()) {
            out.slots.push_back(SlotOf(std::move(r.Slot)));
        }
    }
    return out;
}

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

template <typename In>
std::string ActiveLatestOf(const component::batched::Members<In>& m) {
    return ActiveLatestOf(m[&In::PesertaId], m[&In::DayFrom], m[&In::DayTo]);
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

// The slot of participant peserta whose id is slot, as a statement reads it.
std::string SlotOfPeserta(std::string_view slot, std::string_view peserta) {
    return kSlots.Select("WHERE id = " + std::string(slot) + " AND peserta_id = " +
                         std::string(peserta) + " ORDER BY created_at ASC LIMIT 1");
}

// What answers of participants at once check before they are stored, each
// as FindActiveLatestWithSlot reads it: one row a member, its attempt and its
// slot side by side (NULL where there is none).
std::string WithSlot(const component::batched::Members<WithSlotIn>& m) {
    return "SELECT m.ord, 0, NULL, a.*, s.* FROM " + m.From() + " LEFT JOIN LATERAL (" +
           ActiveLatestOf(m) + ") a ON true LEFT JOIN LATERAL (" +
           SlotOfPeserta(m[&WithSlotIn::SlotId], m[&WithSlotIn::PesertaId]) + ") s ON true";
}

// Answers of participants at once, each read as WithSlot reads it and
// stored, in the same statement, where every check of an answer holds (see
// StoreAnswer). Each member's row gives back its read, its question's type
// and whether its answer was stored. The attempts written to are held in
// share mode in the order of their ids, as the batched clock writes lock
// them, so that two batches never wait on each other.
std::string Store(const component::batched::Members<StoreIn>& m) {
    return "WITH m AS (SELECT * FROM " + m.From() +
           "),"
           " a AS (SELECT m.ord, x.* FROM m CROSS JOIN LATERAL (" +
           ActiveLatestOf(m) +
           ") x),"
           " s AS (SELECT m.ord, y.* FROM m CROSS JOIN LATERAL (" +
           SlotOfPeserta(m[&StoreIn::SlotId], m[&StoreIn::PesertaId]) +
           ") y),"
           " q AS (SELECT s.ord, t.tipe_soal FROM s JOIN soals t ON t.id = s.soal_id),"
           " ok AS (SELECT m.ord, s.id AS slot_id, m.peserta_id, a.id AS ujian_id, " +
           m[&StoreIn::Jawab] + ", ((" + m[&StoreIn::BlankTypes] +
           " >> q.tipe_soal::int) & 1) = 0 AS answered, " + m[&StoreIn::NowAt] +
           " FROM m JOIN a ON a.ord = m.ord JOIN s ON s.ord = m.ord JOIN q ON q.ord = m.ord"
           " JOIN jadwals j ON j.id = a.jadwal_id" +
           StartSeconds(m[&StoreIn::NowLocal]) +
           " WHERE s.jadwal_id = a.jadwal_id AND e.secs <= j.lama + " + m[&StoreIn::Grace] +
           " AND q.tipe_soal BETWEEN 0 AND 62 AND ((" + m[&StoreIn::ValidTypes] +
           " >> q.tipe_soal::int) & 1) = 1),"
           " w AS (UPDATE jawaban_pesertas SET jawab = o.jawab, answered = o.answered,"
           " updated_at = o.now_at FROM (SELECT ok.*, l.peserta_id AS a_peserta,"
           " l.jadwal_id AS a_jadwal FROM ok JOIN siswa_ujians l ON l.id = ok.ujian_id"
           " AND l.status_ujian = 1 ORDER BY l.id FOR SHARE OF l) o"
           " WHERE jawaban_pesertas.id = o.slot_id AND jawaban_pesertas.peserta_id = o.peserta_id"
           " AND jawaban_pesertas.peserta_id = o.a_peserta AND jawaban_pesertas.jadwal_id = "
           "o.a_jadwal"
           " RETURNING o.ord)"
           " SELECT m.ord, 0, NULL, " +
           kSiswaUjians.Names("a") + ", " + kSlots.Names("s") +
           ", q.tipe_soal, EXISTS (SELECT 1 FROM w WHERE w.ord = m.ord)"
           " FROM m LEFT JOIN a ON a.ord = m.ord LEFT JOIN s ON s.ord = m.ord"
           " LEFT JOIN q ON q.ord = m.ord ORDER BY m.ord";
}

class siswaUjianRepository final : public domain::SiswaUjianRepository, SimpleRows<SiswaUjian> {
public:
    explicit siswaUjianRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(pool, kSiswaUjians),
          ticking_(pool, Ticking, 64, TickingOne),
          with_slot_(pool, WithSlot),
          store_(std::move(pool), Store) {}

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
        static const std::string sql = "WITH a AS (" + kActiveLatest + ") " + PartRows("$1");
        return Run(db, [&](Db& w) -> Result<domain::AttemptWithSlots> {
            return AttemptAndSlots(component::rows::AllFlat<PartRow>(
                component::Query(w, sql, ActiveLatestParams(peserta_id))));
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
        return AttemptAndSlots(std::move(*rows));
    }

    Result<domain::AttemptWithSlots> FindActiveLatestWithSlot(Exec db,
                                                              const std::string& peserta_id,
                                                              const std::string& slot_id) override {
        auto in = Today<WithSlotIn>(peserta_id);
        in.SlotId = slot_id;
        // A read writes nothing: any members may share it.
        auto rows = with_slot_.Run(db, in, {});
        if (!rows) {
            return rows.error();
        }
        return AttemptAndSlots(std::move(*rows));
    }

    Result<AnswerStored> StoreAnswer(const base::Ctx& ctx,
                                     const std::string& peserta_id,
                                     const std::string& slot_id,
                                     const std::string& jawab,
                                     std::uint64_t valid_types,
                                     std::uint64_t blank_types,
                                     std::int64_t grace_s,
                                     base::SystemTime now) override {
        auto in = Today<StoreIn>(peserta_id);
        in.SlotId = slot_id;
        in.Jawab = jawab;
        // Types above 62 have no bit: their answers are never stored.
        constexpr std::uint64_t kBits = (std::uint64_t{1} << 63) - 1;
        in.ValidTypes = static_cast<std::int64_t>(valid_types & kBits);
        in.BlankTypes = static_cast<std::int64_t>(blank_types & kBits);
        in.Grace = grace_s;
        in.NowLocal = util::FormatRFC3339Local(now);
        in.NowAt = base::NullTime(now);
        // Two answers to one slot never share a statement: the later goes in
        // the next, so the last one given is the one that stays.
        auto rows = store_.Run(ctx, in, slot_id);
        if (!rows) {
            return rows.error();
        }
        AnswerStored out;
        if (!rows->empty()) {
            out.tipe_soal = rows->front().TipeSoal;
            out.stored = rows->front().Stored;
        }
        out.read = AttemptAndSlots(std::move(*rows));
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
    component::Batched<PollIn, TickRow> ticking_;
    component::Batched<WithSlotIn, SlotRow> with_slot_;
    component::Batched<StoreIn, StoreRow> store_;
};

}  // namespace

std::unique_ptr<domain::SiswaUjianRepository> NewSiswaUjian(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<siswaUjianRepository>(std::move(pool));
}

}  // namespace repository
