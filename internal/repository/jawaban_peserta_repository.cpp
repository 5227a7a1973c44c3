#include "internal/repository/jawaban_peserta_repository.hpp"

#include <boost/describe/class.hpp>
#include <charconv>
#include <functional>

#include "internal/component/db_batch.hpp"
#include "internal/component/page.hpp"
#include "internal/repository/running_attempt.hpp"
#include "internal/util/local_day.hpp"
#include "internal/util/timefmt.hpp"

namespace repository {

namespace {

using component::Db;
using component::Query;
using domain::BanksoalCorrection;
using domain::Exec;
using domain::JawabanPeserta;
using domain::Result;
using domain::SiswaUjian;
using domain::Status;

const component::Table<JawabanPeserta> kSlots("jawaban_pesertas");
const component::Table<SiswaUjian> kAttempts("siswa_ujians");

// The joins of the correction queue: a slot, the attempt it belongs to, and
// its question.
constexpr const char* kQueueJoin =
    " FROM jawaban_pesertas"
    " JOIN siswa_ujians ON siswa_ujians.banksoal_id = jawaban_pesertas.banksoal_id"
    " AND siswa_ujians.jadwal_id = jawaban_pesertas.jadwal_id"
    " AND siswa_ujians.peserta_id = jawaban_pesertas.peserta_id"
    " JOIN soals ON soals.id = jawaban_pesertas.soal_id";

std::string Stamp(base::SystemTime t) { return util::FormatRFC3339UTC(t); }

// Where a write of the answer road finds the slots it writes: from, a FROM
// item whose rows, named rows, hold slot_id, peserta_id and ujian_id; the
// attempts it locks are named attempt, and the rows with their attempt's
// participant and schedule beside them (a_peserta, a_jadwal) are named as.
struct SlotRows {
    std::string from;
    std::string_view rows, attempt, as;
};

// Every write of the answer road: set on each slot only while its own
// attempt runs, held in share mode, and only on its own slot of that
// attempt's schedule. A finish that has already taken the attempt makes the
// write wait and then find no running attempt; a write that came first holds
// the finish back until it is done, so scoring sees it. The attempts are
// locked in the order of their ids, as the batched clock writes lock them,
// so that two batches never wait on each other.
std::string GuardedWrite(std::string_view set, const SlotRows& r) {
    const std::string a(r.attempt), as(r.as);
    return "UPDATE jawaban_pesertas SET " + std::string(set) + " FROM (SELECT " +
           std::string(r.rows) + ".*, " + a + ".peserta_id AS a_peserta, " + a +
           ".jadwal_id AS a_jadwal FROM " + r.from + " JOIN siswa_ujians " + a + " ON " + a +
           ".id = " + std::string(r.rows) + ".ujian_id AND " + a + ".status_ujian = 1 ORDER BY " +
           a + ".id FOR SHARE OF " + a + ") " + as + " WHERE jawaban_pesertas.id = " + as +
           ".slot_id AND jawaban_pesertas.peserta_id = " + as +
           ".peserta_id AND jawaban_pesertas.peserta_id = " + as +
           ".a_peserta AND jawaban_pesertas.jadwal_id = " + as + ".a_jadwal";
}

// The answers of rows that also hold jawab, answered, the time in column at
// and the ordinal of their member, written so: each answer stored gives back
// its ordinal.
std::string AnswerWrite(const SlotRows& r, std::string_view at) {
    const std::string as(r.as);
    return GuardedWrite("jawab = " + as + ".jawab, answered = " + as +
                            ".answered, updated_at = " + as + "." + std::string(at),
                        r) +
           " RETURNING " + as + ".ord";
}

// One slot's write on plain parameters: $1 the slot, $2 the participant, $3
// the attempt.
const SlotRows kOneSlot{
    "(SELECT $1::text AS slot_id, $2::text AS peserta_id, $3::text AS ujian_id) s", "s", "a", "s"};

// One participant's answer to one slot of the attempt ujian.
struct AnswerIn {
    std::string SlotId, PesertaId, UjianId, Jawab;
    bool Answered = false;
    base::NullTime At;
};
BOOST_DESCRIBE_STRUCT(AnswerIn, (), (SlotId, PesertaId, UjianId, Jawab, Answered, At))
// A row for each answer stored; its ordinal is all it holds.
struct AnswerOut {};
BOOST_DESCRIBE_STRUCT(AnswerOut, (), ())

// The answers of participants in their handlers at once.
std::string Answers(const component::batched::Members<AnswerIn>& m) {
    return AnswerWrite({m.From(), "m", "a", "m"}, "at");
}

// The slot of participant peserta whose id is slot, as a statement reads it.
std::string SlotOfPeserta(std::string_view slot, std::string_view peserta) {
    return kSlots.Select("WHERE id = " + std::string(slot) + " AND peserta_id = " +
                         std::string(peserta) + " ORDER BY created_at ASC LIMIT 1");
}

using component::rows::Skip;

// An attempt and one whole slot side by side, on one row.
struct SlotRow {
    Skip K, T;
    SiswaUjian Attempt;
    JawabanPeserta Slot;
};
BOOST_DESCRIBE_STRUCT(SlotRow, (), (K, T, Attempt, Slot))

// The same, with the slot's question type and whether the answer was stored.
struct StoreRow {
    Skip K, T;
    SiswaUjian Attempt;
    JawabanPeserta Slot;
    std::optional<std::int64_t> TipeSoal;
    bool Stored = false;
};
BOOST_DESCRIBE_STRUCT(StoreRow, (), (K, T, Attempt, Slot, TipeSoal, Stored))

// One participant's running attempt of today (the participant and the whole
// local day, as Today gives them) and their slot.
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

// What answers of participants at once check before they are stored, each
// as FindActiveLatestWithSlot reads it: one row a member, its attempt and its
// slot side by side (NULL where there is none).
std::string WithSlot(const component::batched::Members<WithSlotIn>& m) {
    return "SELECT m.ord, 0, NULL, a.*, s.* FROM " + m.From() + " LEFT JOIN LATERAL (" +
           ActiveLatestOf(m) + ") a ON true LEFT JOIN LATERAL (" +
           SlotOfPeserta(m[&WithSlotIn::SlotId], m[&WithSlotIn::PesertaId]) + ") s ON true";
}

// Answers of participants at once, each read as WithSlot reads it and
// stored, in the same statement, by the write of the batched answers, where
// every check of an answer holds (see StoreAnswer). Each member's row gives
// back its read, its question's type and whether its answer was stored.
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
           " w AS (" +
           AnswerWrite({"ok", "ok", "l", "o"}, "now_at") +
           ")"
           " SELECT m.ord, 0, NULL, " +
           kAttempts.Names("a") + ", " + kSlots.Names("s") +
           ", q.tipe_soal, EXISTS (SELECT 1 FROM w WHERE w.ord = m.ord)"
           " FROM m LEFT JOIN a ON a.ord = m.ord LEFT JOIN s ON s.ord = m.ord"
           " LEFT JOIN q ON q.ord = m.ord ORDER BY m.ord";
}

// The attempts of a batch of finishes, whose slots are read at once.
struct AttemptIn {
    std::string PesertaId, JadwalId, BanksoalId;
};
BOOST_DESCRIBE_STRUCT(AttemptIn, (), (PesertaId, JadwalId, BanksoalId))
struct AttemptSlot {
    std::int64_t Ord = 0;
    JawabanPeserta Slot;
};
BOOST_DESCRIBE_STRUCT(AttemptSlot, (), (Ord, Slot))

const component::batched::Many<AttemptIn> kSlotsOfAttempts([](const auto& m) {
    return "SELECT m.ord, " + kSlots.Columns("jp") + " FROM " + m.From() +
           " JOIN jawaban_pesertas jp ON jp.banksoal_id = " + m[&AttemptIn::BanksoalId] +
           " AND jp.peserta_id = " + m[&AttemptIn::PesertaId] +
           " AND jp.jadwal_id = " + m[&AttemptIn::JadwalId] + " ORDER BY m.ord, jp.created_at ASC";
});

struct ScoreIn {
    std::string Id;
    bool Iscorrect = false;
    double Point = 0;
    bool Checked = false;
};
BOOST_DESCRIBE_STRUCT(ScoreIn, (), (Id, Iscorrect, Point, Checked))

const component::batched::Many<ScoreIn> kScores([](const auto& m) {
    return "UPDATE jawaban_pesertas AS j SET iscorrect = " + m[&ScoreIn::Iscorrect] +
           ", point = " + m[&ScoreIn::Point] + ", checked = " + m[&ScoreIn::Checked] + " FROM " +
           m.From() + " WHERE j.id = " + m[&ScoreIn::Id];
});

class jawabanPesertaRepository final : public domain::JawabanPesertaRepository,
                                       component::PgRepository {
public:
    explicit jawabanPesertaRepository(std::shared_ptr<component::Pool> pool)
        : PgRepository(pool),
          answers_(pool, Answers),
          with_slot_(pool, WithSlot),
          store_(std::move(pool), Store) {}

    Result<JawabanPeserta> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kSlots.Select("WHERE id = $1 LIMIT 1");
        return Run(db, [&](Db& w) -> Result<JawabanPeserta> {
            return kSlots.First(w.ExecParams(sql, id));
        });
    }

    Result<JawabanPeserta> FindByIdForUpdate(Exec db, const std::string& id) override {
        static const std::string sql = kSlots.Select("WHERE id = $1 LIMIT 1 FOR UPDATE");
        return Run(db, [&](Db& w) -> Result<JawabanPeserta> {
            return kSlots.First(w.ExecParams(sql, id));
        });
    }

    Result<JawabanPeserta> FindByIdAndPesertaId(Exec db,
                                                const std::string& id,
                                                const std::string& peserta_id) override {
        static const std::string sql =
            kSlots.Select("WHERE id = $1 AND peserta_id = $2 ORDER BY created_at ASC LIMIT 1");
        return Run(db, [&](Db& w) -> Result<JawabanPeserta> {
            return kSlots.First(w.ExecParams(sql, id, peserta_id));
        });
    }

    Result<JawabanPeserta> FindByBanksoalAndPaperCode(Exec db,
                                                      const std::string& banksoal_id,
                                                      const std::string& paper_code) override {
        static const std::string sql = kSlots.Select(
            "WHERE banksoal_id = $1 AND paper_code = $2 ORDER BY created_at ASC LIMIT 1");
        return Run(db, [&](Db& w) -> Result<JawabanPeserta> {
            return kSlots.First(w.ExecParams(sql, banksoal_id, paper_code));
        });
    }

    Result<std::vector<JawabanPeserta>> FindByPesertaIdAndJadwalId(
        Exec db, const std::string& peserta_id, const std::string& jadwal_id) override {
        static const std::string sql =
            kSlots.Select("WHERE peserta_id = $1 AND jadwal_id = $2 ORDER BY created_at ASC");
        return Run(db, [&](Db& w) -> Result<std::vector<JawabanPeserta>> {
            return kSlots.All(w.ExecParams(sql, peserta_id, jadwal_id));
        });
    }

    Result<std::vector<JawabanPeserta>> FindByPesertaIdAndJadwalIdAndPart(
        Exec db,
        const std::string& peserta_id,
        const std::string& jadwal_id,
        std::int64_t part) override {
        static const std::string sql = kSlots.Select(
            "WHERE peserta_id = $1 AND jadwal_id = $2 AND part = $3 ORDER BY created_at ASC");
        return Run(db, [&](Db& w) -> Result<std::vector<JawabanPeserta>> {
            return kSlots.All(w.ExecParams(sql, peserta_id, jadwal_id, part));
        });
    }

    Result<std::vector<JawabanPeserta>> FindByPesertaIdAndJadwalIdAndBanksoalId(
        Exec db,
        const std::string& peserta_id,
        const std::string& jadwal_id,
        const std::string& banksoal_id) override {
        static const std::string sql = kSlots.Select(
            "WHERE banksoal_id = $1 AND peserta_id = $2 AND jadwal_id = $3 "
            "ORDER BY created_at ASC");
        return Run(db, [&](Db& w) -> Result<std::vector<JawabanPeserta>> {
            return kSlots.All(w.ExecParams(sql, banksoal_id, peserta_id, jadwal_id));
        });
    }

    Result<std::vector<JawabanPeserta>> FindByJadwalIdAndPesertaIds(
        Exec db,
        const std::string& jadwal_id,
        const std::vector<std::string>& peserta_ids) override {
        if (peserta_ids.empty()) {
            return std::vector<JawabanPeserta>{};
        }
        static const std::string sql = kSlots.Select(
            "WHERE jadwal_id = $1 AND peserta_id = ANY($2::text[]) ORDER BY created_at ASC");
        return Run(db, [&](Db& w) -> Result<std::vector<JawabanPeserta>> {
            return kSlots.All(w.ExecParams(sql, jadwal_id, component::TextArray(peserta_ids)));
        });
    }

    Result<bool> ExistsByPesertaIdAndJadwalId(Exec db,
                                              const std::string& peserta_id,
                                              const std::string& jadwal_id) override {
        return Exists(db,
                      "SELECT EXISTS (SELECT 1 FROM jawaban_pesertas "
                      "WHERE peserta_id = $1 AND jadwal_id = $2)",
                      peserta_id, jadwal_id);
    }

    Status SaveAll(Exec db, const std::vector<JawabanPeserta>& list) override {
        if (list.empty()) {
            return domain::Ok();
        }
        return Run(db, [&](Db& w) -> Status {
            component::Params p;
            p.reserve(list.size() * kSlots.Width());
            for (const auto& row : list) {
                kSlots.Append(p, row);
            }
            Query(w, kSlots.Insert(list.size()), p);
            return domain::Ok();
        });
    }

    Status Update(Exec db, const JawabanPeserta& row) override {
        static const std::string sql = kSlots.Update("WHERE id = $1");
        return Run(db, [&](Db& w) -> Status {
            Query(w, sql, kSlots.Of(row));
            return domain::Ok();
        });
    }

    Status ResetChecked(Exec db,
                        const std::string& jadwal_id,
                        const std::string& banksoal_id,
                        const std::string& peserta_id) override {
        return Run(db, [&](Db& w) -> Status {
            w.ExecParams(
                "UPDATE jawaban_pesertas SET point = 0, checked = false, iscorrect = false "
                "WHERE banksoal_id = $1 AND peserta_id = $2 AND jadwal_id = $3",
                banksoal_id, peserta_id, jadwal_id);
            return domain::Ok();
        });
    }

    Status DeleteByBanksoalAndPesertaAndJadwal(Exec db,
                                               const std::string& banksoal_id,
                                               const std::string& peserta_id,
                                               const std::string& jadwal_id) override {
        return Run(db, [&](Db& w) -> Status {
            w.ExecParams(
                "DELETE FROM jawaban_pesertas "
                "WHERE banksoal_id = $1 AND peserta_id = $2 AND jadwal_id = $3",
                banksoal_id, peserta_id, jadwal_id);
            return domain::Ok();
        });
    }

    Status DeleteAll(Exec db) override {
        return Run(db, [&](Db& w) -> Status {
            w.Exec("DELETE FROM jawaban_pesertas");
            return domain::Ok();
        });
    }

    Result<bool> ExistsByBanksoalId(Exec db, const std::string& banksoal_id) override {
        return Exists(db, "SELECT EXISTS (SELECT 1 FROM jawaban_pesertas WHERE banksoal_id = $1)",
                      banksoal_id);
    }

    Result<bool> ExistsByBanksoalIdSoalId(Exec db,
                                          const std::string& banksoal_id,
                                          const std::string& soal_id) override {
        return Exists(db,
                      "SELECT EXISTS (SELECT 1 FROM jawaban_pesertas "
                      "WHERE banksoal_id = $1 AND soal_id = $2)",
                      banksoal_id, soal_id);
    }

    Result<std::vector<BanksoalCorrection>> SelectBanksoalIdNotChecked(
        Exec db, const std::vector<int>& tipe_soals) override {
        if (tipe_soals.empty()) {
            return std::vector<BanksoalCorrection>{};
        }
        static const std::string sql =
            std::string(
                "SELECT jawaban_pesertas.banksoal_id, "
                "COUNT(jawaban_pesertas.banksoal_id) AS total") +
            kQueueJoin +
            " WHERE jawaban_pesertas.checked = false AND siswa_ujians.status_ujian = 3"
            " AND soals.tipe_soal = ANY($1::int[])"
            " GROUP BY jawaban_pesertas.banksoal_id";
        std::string types = "{";
        for (std::size_t i = 0; i < tipe_soals.size(); ++i) {
            types += (i ? "," : "") + std::to_string(tipe_soals[i]);
        }
        types += "}";
        return Run(db, [&](Db& w) -> Result<std::vector<BanksoalCorrection>> {
            std::vector<BanksoalCorrection> out;
            for (const auto& r : w.ExecParams(sql, types)) {
                BanksoalCorrection c;
                component::rows::Get(r[0], c.BanksoalId);
                component::rows::Get(r[1], c.Total);
                out.push_back(std::move(c));
            }
            return out;
        });
    }

    Result<dto::Pagination<JawabanPeserta>> SelectNotChecked(Exec db,
                                                             const dto::QueryAnswer& q) override {
        // A size below 1 reads as one answer a page.
        static const component::PagedList<JawabanPeserta> list{
            "SELECT " + kSlots.Columns("jawaban_pesertas") + kQueueJoin,
            std::string("SELECT COUNT(*)") + kQueueJoin,
            "ORDER BY soals.created_at ASC, jawaban_pesertas.created_at ASC",
            &component::Table<JawabanPeserta>::All,
            component::PageTo::kRows,
            1};
        component::Where where;
        where.And(
            "jawaban_pesertas.banksoal_id = $? AND siswa_ujians.status_ujian = 3"
            " AND soals.tipe_soal = $? AND jawaban_pesertas.checked = false",
            q.BkId, q.Qt);
        return component::ReadPage(*pool_, db, list, where, q.page);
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
        return AttemptAndSlots(std::move(*rows), std::identity{});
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
        out.read = AttemptAndSlots(std::move(*rows), std::identity{});
        return out;
    }

    Result<bool> UpdateAnswer(Exec db,
                              const std::string& slot_id,
                              const std::string& peserta_id,
                              const std::string& ujian_id,
                              const std::string& jawab,
                              bool answered,
                              base::SystemTime at) override {
        // Two answers to one slot never share a statement: the later goes in
        // the next, so the last one given is the one that stays.
        auto rows = answers_.Run(
            db, {slot_id, peserta_id, ujian_id, jawab, answered, base::NullTime(at)}, slot_id);
        if (!rows) {
            return rows.error();
        }
        return !rows->empty();
    }

    Result<bool> UpdateRagu(Exec db,
                            const std::string& slot_id,
                            const std::string& peserta_id,
                            const std::string& ujian_id,
                            bool ragu) override {
        static const std::string sql = GuardedWrite("ragu_ragu = $4", kOneSlot);
        return Changed(db, sql, slot_id, peserta_id, ujian_id, ragu);
    }

    Result<bool> AppendImage(Exec db,
                             const std::string& slot_id,
                             const std::string& peserta_id,
                             const std::string& ujian_id,
                             const dto::AnswerImage& image,
                             int max_images,
                             base::SystemTime at) override {
        // The stored answer is read where it is written, so two uploads (or an
        // upload and a submit) never overwrite each other's list. A text that
        // is not an essay object counts as an empty answer.
        static const std::string sql =
            GuardedWrite(
                "jawab = jsonb_build_object("
                "'text', coalesce(answer_jsonb(jawab)->>'text', ''), "
                "'images', answer_images(jawab) || jsonb_build_array("
                "jsonb_build_object('id', $4::text, 'text', $5::text)))::text, "
                "updated_at = $6",
                kOneSlot) +
            " AND jsonb_array_length(answer_images(jawab)) < $7";
        return Changed(db, sql, slot_id, peserta_id, ujian_id, image.id, image.text, Stamp(at),
                       max_images);
    }

    Status UpdateScore(
        Exec db, const std::string& slot_id, bool iscorrect, double point, bool checked) override {
        return Run(db, [&](Db& w) -> Status {
            w.ExecParams(
                "UPDATE jawaban_pesertas SET iscorrect = $2, point = $3, checked = $4 "
                "WHERE id = $1",
                slot_id, iscorrect, point, checked);
            return domain::Ok();
        });
    }

    Result<std::vector<std::vector<JawabanPeserta>>> FindByAttempts(
        Exec db, const std::vector<AttemptKey>& attempts) override {
        std::vector<std::vector<JawabanPeserta>> out(attempts.size());
        if (attempts.empty()) {
            return out;
        }
        std::vector<AttemptIn> in;
        in.reserve(attempts.size());
        for (const auto& a : attempts) {
            in.push_back({a.peserta_id, a.jadwal_id, a.banksoal_id});
        }
        return Run(db, [&](Db& w) -> Result<std::vector<std::vector<JawabanPeserta>>> {
            auto rows = component::rows::AllFlat<AttemptSlot>(
                Query(w, kSlotsOfAttempts.Sql(), kSlotsOfAttempts.Bind(in)));
            for (auto& r : rows) {
                if (r.Ord >= 1 && static_cast<std::size_t>(r.Ord) <= out.size()) {
                    out[static_cast<std::size_t>(r.Ord - 1)].push_back(std::move(r.Slot));
                }
            }
            return out;
        });
    }

    Status UpdateScores(Exec db, const std::vector<Score>& scores) override {
        if (scores.empty()) {
            return domain::Ok();
        }
        std::vector<ScoreIn> in;
        in.reserve(scores.size());
        for (const auto& s : scores) {
            in.push_back({s.slot_id, s.iscorrect, s.point, s.checked});
        }
        return Run(db, [&](Db& w) -> Status {
            Query(w, kScores.Sql(), kScores.Bind(in));
            return domain::Ok();
        });
    }

private:
    template <typename... A>
    Result<bool> Exists(Exec db, const char* sql, const A&... args) {
        return Run(db, [&](Db& w) -> Result<bool> {
            bool found = false;
            w.ExecParams(sql, args...)[0][0].To(found);
            return found;
        });
    }

    template <typename... A>
    Result<bool> Changed(Exec db, const std::string& sql, const A&... args) {
        return Run(db, [&](Db& w) -> Result<bool> {
            return w.ExecParams(sql, args...).AffectedRows() > 0;
        });
    }

    component::Batched<AnswerIn, AnswerOut> answers_;
    component::Batched<WithSlotIn, SlotRow> with_slot_;
    component::Batched<StoreIn, StoreRow> store_;
};

}  // namespace

std::unique_ptr<domain::JawabanPesertaRepository> NewJawabanPeserta(
    std::shared_ptr<component::Pool> pool) {
    return std::make_unique<jawabanPesertaRepository>(std::move(pool));
}

}  // namespace repository
