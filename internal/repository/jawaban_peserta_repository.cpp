/*
 * Stores the answer slots of exam attempts in jawaban_pesertas and reads them back. Whole rows go
 * through kSlots, while narrow updates name just the columns they write. UpdateAnswer, UpdateRagu
 * and AppendImage touch a slot only while its siswa_ujians row has status 1, and their bool tells
 * whether a slot was written; UpdateAnswer goes through the batching member answers_, the other
 * two send a statement of their own. Unchecked answers of attempts with status 3 form the
 * correction queue, and UpdateScore and UpdateScores record the marks.
 */
#include "internal/repository/jawaban_peserta_repository.hpp"

#include <boost/describe/class.hpp>
#include <charconv>

#include "internal/component/db_batch.hpp"
#include "internal/component/page.hpp"

namespace repository {

namespace {

using component::Db;
using component::Query;
using domain::BanksoalCorrection;
using domain::Exec;
using domain::JawabanPeserta;
using domain::Result;
using domain::Status;

const component::Table<JawabanPeserta> kSlots("jawaban_pesertas");

// The joins of the correction queue: a slot, the attempt it belongs to, and
// its question.
constexpr const char* kQueueJoin =
    " FROM jawaban_pesertas"
    " JOIN siswa_ujians ON siswa_ujians.banksoal_id = jawaban_pesertas.banksoal_id"
    " AND siswa_ujians.jadwal_id = jawaban_pesertas.jadwal_id"
    " AND siswa_ujians.peserta_id = jawaban_pesertas.peserta_id"
    " JOIN soals ON soals.id = jawaban_pesertas.soal_id";

// The running attempt a write of the answer road expects, locked in share
// mode: a finish that has already taken the attempt makes the write wait and
// then find no running attempt; a write that came first holds the finish back
// until it is done, so scoring sees it. $3 is the attempt, $1/$2 the slot.
constexpr const char* kRunningAttempt =
    " FROM (SELECT peserta_id, jadwal_id FROM siswa_ujians"
    " WHERE id = $3 AND status_ujian = 1 FOR SHARE) a"
    " WHERE jawaban_pesertas.id = $1 AND jawaban_pesertas.peserta_id = $2"
    " AND jawaban_pesertas.peserta_id = a.peserta_id"
    " AND jawaban_pesertas.jadwal_id = a.jadwal_id";

// The text carries its UTC mark, so the time zone of the database session does not shift it.
std::string Stamp(base::SystemTime t) { return util::FormatRFC3339UTC(t); }

// One participant's answer to one slot of the attempt ujian.
struct AnswerIn {
    // UjianId is the id of the siswa_ujians row the answer is given under; Answers joins on it to
    // check and lock the attempt.
    std::string SlotId, PesertaId, UjianId, Jawab;
    bool Answered = false;
    base::NullTime At;
};
// Answers reaches these members in SQL as m.slot_id, m.jawab, m.at and so on, so renaming one here
// means changing that text too.
BOOST_DESCRIBE_STRUCT(AnswerIn, (), (SlotId, PesertaId, UjianId, Jawab, Answered, At))
// A row for each answer stored; its ordinal is all it holds.
struct AnswerOut {};
BOOST_DESCRIBE_STRUCT(AnswerOut, (), ())

// The answers of participants in their handlers at once, each row guarded as
// kRunningAttempt guards one: its own attempt running, locked in share mode,
// its slot of that attempt's schedule. The attempts are locked in the order
// of their ids, as the batched clock writes lock them, so that two batches
// never wait on each other. Each answer stored gives back its ordinal.
std::string Answers(const component::batched::Members<AnswerIn>& m) {
    // Only answers whose attempt has status 1 come out of the inner select, and the outer
    // conditions then match the slot against the locked attempt. Of three answers sent together,
    // one of them for an attempt with another status, two are stored and two ordinals come back.
    // The names a_peserta and a_jadwal are needed because m already has a peserta_id, and a second
    // one would make the reference ambiguous.
    return "UPDATE jawaban_pesertas SET jawab = m.jawab, answered = m.answered, updated_at = m.at"
           " FROM (SELECT m.*, a.peserta_id AS a_peserta, a.jadwal_id AS a_jadwal FROM " +
           m.From() + " JOIN siswa_ujians a ON a.id = " + m[&AnswerIn::UjianId] +
           " AND a.status_ujian = 1"
           " ORDER BY a.id FOR SHARE OF a) m"
           " WHERE jawaban_pesertas.id = m.slot_id AND jawaban_pesertas.peserta_id = m.peserta_id"
           " AND jawaban_pesertas.peserta_id = m.a_peserta AND jawaban_pesertas.jadwal_id = "
           "m.a_jadwal"
           " RETURNING m.ord";
}

class jawabanPesertaRepository final : public domain::JawabanPesertaRepository,
                                       component::PgRepository {
public:
    // The base gets a copy of the pool and answers_ takes the moved one. Bases are built before
    // members, so the move cannot empty the pointer before the base has its copy.
    explicit jawabanPesertaRepository(std::shared_ptr<component::Pool> pool)
        : PgRepository(pool), answers_(std::move(pool), Answers) {}

    Result<JawabanPeserta> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kSlots.Select("WHERE id = $1 LIMIT 1");
        return Run(db, [&](Db& w) -> Result<JawabanPeserta> {
            return kSlots.First(w.ExecParams(sql, id));
        });
    }

    Result<JawabanPeserta> FindByIdForUpdate(Exec db, const std::string& id) override {
        // A second caller that locks the same slot waits until the first transaction ends, while
        // plain reads such as FindById do not wait.
        static const std::string sql = kSlots.Select("WHERE id = $1 LIMIT 1 FOR UPDATE");
        return Run(db, [&](Db& w) -> Result<JawabanPeserta> {
            return kSlots.First(w.ExecParams(sql, id));
        });
    }

    Result<JawabanPeserta> FindByIdAndPesertaId(Exec db,
                                                const std::string& id,
                                                const std::string& peserta_id) override {
        // With the participant in the condition, a slot that belongs to someone else looks just
        // like one that does not exist.
        static const std::string sql =
            kSlots.Select("WHERE id = $1 AND peserta_id = $2 ORDER BY created_at ASC LIMIT 1");
        return Run(db, [&](Db& w) -> Result<JawabanPeserta> {
            return kSlots.First(w.ExecParams(sql, id, peserta_id));
        });
    }

    Result<JawabanPeserta> FindByBanksoalAndPaperCode(Exec db,
                                                      const std::string& banksoal_id,
                                                      const std::string& paper_code) override {
        // Many participants can hold a slot with the same question bank and paper code, so the
        // ordering decides which row is returned: the oldest.
        static const std::string sql = kSlots.Select(
            "WHERE banksoal_id = $1 AND paper_code = $2 ORDER BY created_at ASC LIMIT 1");
        return Run(db, [&](Db& w) -> Result<JawabanPeserta> {
            return kSlots.First(w.ExecParams(sql, banksoal_id, paper_code));
        });
    }

    Result<std::vector<JawabanPeserta>> FindByPesertaIdAndJadwalId(
        Exec db, const std::string& peserta_id, const std::string& jadwal_id) override {
        // Slots come oldest first; those created at the same moment have no set order among
        // themselves.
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
            // The values follow the placeholders, not the parameter list: banksoal_id is the last
            // argument but goes in as $1.
            return kSlots.All(w.ExecParams(sql, banksoal_id, peserta_id, jadwal_id));
        });
    }

    Result<std::vector<JawabanPeserta>> FindByJadwalIdAndPesertaIds(
        Exec db,
        const std::string& jadwal_id,
        const std::vector<std::string>& peserta_ids) override {
        // No participants means no rows, so the database is not asked.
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
        // An INSERT without a single group of values is not valid SQL, so an empty list succeeds
        // without a statement.
        if (list.empty()) {
            return domain::Ok();
        }
        return Run(db, [&](Db& w) -> Status {
            component::Params p;
            // The values lie flat, row after row, Width() of them for each. PostgreSQL takes at
            // most 65535 parameters in a statement, so list.size() times Width() has to stay
            // within that: with 15 columns, for example, 4369 rows would fit.
            p.reserve(list.size() * kSlots.Width());
            for (const auto& row : list) {
                kSlots.Append(p, row);
            }
            // The number of values is known only at run time, so they go as one list through Query
            // and not as separate arguments to ExecParams.
            Query(w, kSlots.Insert(list.size()), p);
            return domain::Ok();
        });
    }

    Status Update(Exec db, const JawabanPeserta& row) override {
        // The condition reads the id from $1, so Of must give the id as its first value. The
        // values of the whole row are sent, so what another writer stored after the row was read
        // can be overwritten; reading it with FindByIdForUpdate in the same transaction prevents
        // that.
        static const std::string sql = kSlots.Update("WHERE id = $1");
        return Run(db, [&](Db& w) -> Status {
            Query(w, sql, kSlots.Of(row));
            return domain::Ok();
        });
    }

    // Clears the marks but leaves the answer text alone, so that the slots count as unchecked and
    // can enter the correction queue again.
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

    // The number of deleted rows is not looked at, so a participant without slots gives success as
    // well.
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
        // Slots are filtered before they are grouped, so a question bank with nothing left to
        // correct is missing from the list and does not appear with a total of zero. The inner
        // joins also drop slots that have no matching attempt or question.
        static const std::string sql =
            std::string(
                "SELECT jawaban_pesertas.banksoal_id, "
                "COUNT(jawaban_pesertas.banksoal_id) AS total") +
            kQueueJoin +
            " WHERE jawaban_pesertas.checked = false AND siswa_ujians.status_ujian = 3"
            " AND soals.tipe_soal = ANY($1::int[])"
            " GROUP BY jawaban_pesertas.banksoal_id";
        // Writes the types as a PostgreSQL array literal: 1, 2 and 5 become {1,2,5}. Integers need
        // no quoting, so this can be put together by hand.
        std::string types = "{";
        for (std::size_t i = 0; i < tipe_soals.size(); ++i) {
            types += (i ? "," : "") + std::to_string(tipe_soals[i]);
        }
        types += "}";
        return Run(db, [&](Db& w) -> Result<std::vector<BanksoalCorrection>> {
            std::vector<BanksoalCorrection> out;
            for (const auto& r : w.ExecParams(sql, types)) {
                BanksoalCorrection c;
                // Columns are read by position, so these two lines must keep the order of the
                // SELECT list: the bank first, the total second.
                component::rows::Get(r[0], c.BanksoalId);
                component::rows::Get(r[1], c.Total);
                out.push_back(std::move(c));
            }
            return out;
        });
    }

    // The page and the count use the same joins and the same conditions, so the total fits the
    // rows that are paged through. The columns carry their table name because the joined tables
    // share names such as banksoal_id. Sorting by the creation time of the question first keeps
    // the answers to one question together, as long as no two questions share that time.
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
        // The two values fill the $? marks from left to right, the bank first and the question
        // type second.
        component::Where where;
        where.And(
            "jawaban_pesertas.banksoal_id = $? AND siswa_ujians.status_ujian = 3"
            " AND soals.tipe_soal = $? AND jawaban_pesertas.checked = false",
            q.BkId, q.Qt);
        return component::ReadPage(*pool_, db, list, where, q.page);
    }

    // True means the answer was stored. False means no row passed the guards: the slot is unknown
    // or belongs to another participant or schedule, or the attempt does not have status 1. A
    // failed statement is returned as an error and so is never taken for a refusal.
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
        // A stored answer gives back one row, so an empty result is the refusal.
        return !rows->empty();
    }

    Result<bool> UpdateRagu(Exec db,
                            const std::string& slot_id,
                            const std::string& peserta_id,
                            const std::string& ujian_id,
                            bool ragu) override {
        // The guard text already uses $1 to $3, so the new value has to be $4. Only the flag is
        // written; the answer and its updated_at stay as they are.
        static const std::string sql =
            std::string("UPDATE jawaban_pesertas SET ragu_ragu = $4") + kRunningAttempt;
        return Changed(db, sql, slot_id, peserta_id, ujian_id, ragu);
    }

    // The limit is checked in the same statement that appends, so two uploads at once cannot both
    // take the last place. With max_images at 3, a slot holding two images passes and ends with
    // three; the next upload finds 3 < 3 untrue and changes nothing. False therefore means either
    // a full list or a failed attempt guard. The functions answer_jsonb and answer_images are not
    // built into PostgreSQL, so the database must define them first.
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
            std::string(
                "UPDATE jawaban_pesertas SET jawab = jsonb_build_object("
                "'text', coalesce(answer_jsonb(jawab)->>'text', ''), "
                "'images', answer_images(jawab) || jsonb_build_array("
                "jsonb_build_object('id', $4::text, 'text', $5::text)))::text, "
                "updated_at = $6") +
            kRunningAttempt + " AND jsonb_array_length(answer_images(jawab)) < $7";
        // Bound in placeholder order: the guard takes $1 to $3, the image $4 and $5, the time $6
        // and the limit $7, although max_images comes before at in the parameter list.
        return Changed(db, sql, slot_id, peserta_id, ujian_id, image.id, image.text, Stamp(at),
                       max_images);
    }

    // Marks are written whatever the status of the attempt, and an unknown slot id still gives
    // success, since the row count is not looked at.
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

    // Writes all the marks in one statement by unfolding four arrays side by side into rows. Each
    // slot should appear once in the list: for a slot given twice PostgreSQL applies just one of
    // the two rows, and which one is not defined.
    Status UpdateScores(Exec db, const std::vector<Score>& scores) override {
        if (scores.empty()) {
            return domain::Ok();
        }
        // Entry i of each of the four lists belongs to the same score, so the loop must add to all
        // of them on each pass. A list that fell behind would pair marks with the wrong slot, and
        // unnest would fill its missing end with nulls.
        std::vector<std::string> ids, correct, points, checked;
        ids.reserve(scores.size());
        correct.reserve(scores.size());
        points.reserve(scores.size());
        checked.reserve(scores.size());
        for (const auto& s : scores) {
            ids.push_back(s.slot_id);
            // PostgreSQL reads t and f as booleans when it parses the array.
            correct.push_back(s.iscorrect ? "t" : "f");
            // Gives the shortest text that reads back as the same number, and always with a point
            // whatever the locale: 0.1 goes out as 0.1 and 2.5 as 2.5. The longest such text of a
            // double has 24 characters, so 32 are enough and the error code need not be read.
            char buf[32];
            auto end = std::to_chars(buf, buf + sizeof buf, s.point).ptr;
            // to_chars writes no closing zero byte, so the end pointer is what sets the length.
            points.emplace_back(buf, end);
            checked.push_back(s.checked ? "t" : "f");
        }
        return Run(db, [&](Db& w) -> Status {
            w.ExecParams(
                "UPDATE jawaban_pesertas AS j SET iscorrect = s.iscorrect, point = s.point, "
                "checked = s.checked FROM unnest($1::text[], $2::bool[], $3::float8[], "
                "$4::bool[]) AS s(id, iscorrect, point, checked) WHERE j.id = s.id",
                component::TextArray(ids), component::TextArray(correct),
                component::TextArray(points), component::TextArray(checked));
            return domain::Ok();
        });
    }

private:
    // The statement must give exactly one row with one column, since the first cell is read
    // without looking at the row count. SELECT EXISTS does so even on an empty table, where the
    // cell is false.
    template <typename... A>
    Result<bool> Exists(Exec db, const char* sql, const A&... args) {
        return Run(db, [&](Db& w) -> Result<bool> {
            bool found = false;
            w.ExecParams(sql, args...)[0][0].To(found);
            return found;
        });
    }

    // Counts the rows the statement matched, not those whose values differ, so setting a flag to
    // the value it already has still gives true.
    template <typename... A>
    Result<bool> Changed(Exec db, const std::string& sql, const A&... args) {
        return Run(db, [&](Db& w) -> Result<bool> {
            return w.ExecParams(sql, args...).AffectedRows() > 0;
        });
    }

    // Belongs to this one repository object, so handlers need to share the object for their
    // answers to be gathered into one statement.
    component::Batched<AnswerIn, AnswerOut> answers_;
};

}  // namespace

std::unique_ptr<domain::JawabanPesertaRepository> NewJawabanPeserta(
    std::shared_ptr<component::Pool> pool) {
    return std::make_unique<jawabanPesertaRepository>(std::move(pool));
}

}  // namespace repository
