#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "domain/siswa_ujian.hpp"
#include "dto/delta.hpp"
#include "dto/jawaban_peserta.hpp"
#include "dto/pagination.hpp"
#include "internal/base/types.hpp"

namespace domain {

// A row of jawaban_pesertas: one answer slot of a participant's sheet. A
// sheet's order is the order of its slots' created_at, which the sheet
// builder makes strictly increasing. Iscorrect is spelled so that its column
// is the table's "iscorrect".
struct JawabanPeserta {
    std::string Id, BanksoalId, SoalId, PesertaId, JadwalId;
    std::optional<std::string> Jawab;  // the answer in its type's layout; NULL reads as ""
    bool RaguRagu = false;
    bool Iscorrect = false;
    bool Answered = false;
    bool Checked = false;
    double Point = 0;
    std::int64_t Part = 0;
    std::optional<std::string> AiOpinion;
    std::optional<std::string> PaperCode;  // ties a scanned paper sheet to an essay slot
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(JawabanPeserta,
                      (),
                      (Id,
                       BanksoalId,
                       SoalId,
                       PesertaId,
                       JadwalId,
                       Jawab,
                       RaguRagu,
                       Iscorrect,
                       Answered,
                       Checked,
                       Point,
                       Part,
                       AiOpinion,
                       PaperCode,
                       CreatedAt,
                       UpdatedAt))

// One line of the correction queue: the unchecked answers of a bank.
struct BanksoalCorrection {
    std::string BanksoalId;
    std::int64_t Total = 0;
};
BOOST_DESCRIBE_STRUCT(BanksoalCorrection, (), (BanksoalId, Total))

// The running attempt with answer slots of it, read together (Id "" when
// there is no running attempt; no slots then).
struct AttemptWithSlots {
    SiswaUjian attempt;
    std::vector<JawabanPeserta> slots;
    // The remaining seconds the same statement wrote as the attempt's clock,
    // when it wrote one (see SiswaUjianRepository's
    // FindActiveLatestWithPartTicking).
    std::optional<std::int64_t> clock;
};

// Lists come in created_at order, the order of the paper. Single-row reads
// give the empty record (Id "") when nothing matches.
//
// The answer road writes through the column-targeted updates only: each
// names the running attempt it expects (siswa_ujians.id with status 1) and
// holds that attempt's row against a concurrent finish while it writes, so
// an answer is either stored before scoring or refused (false), and never
// touches the columns scoring owns.
class JawabanPesertaRepository {
public:
    virtual ~JawabanPesertaRepository() = default;
    virtual Result<JawabanPeserta> FindById(Exec db, const std::string& id) = 0;
    // The same, holding the row until the caller's transaction ends.
    virtual Result<JawabanPeserta> FindByIdForUpdate(Exec db, const std::string& id) = 0;
    virtual Result<JawabanPeserta> FindByIdAndPesertaId(Exec db,
                                                        const std::string& id,
                                                        const std::string& peserta_id) = 0;
    virtual Result<JawabanPeserta> FindByBanksoalAndPaperCode(Exec db,
                                                              const std::string& banksoal_id,
                                                              const std::string& paper_code) = 0;
    virtual Result<std::vector<JawabanPeserta>> FindByPesertaIdAndJadwalId(
        Exec db, const std::string& peserta_id, const std::string& jadwal_id) = 0;
    virtual Result<std::vector<JawabanPeserta>> FindByPesertaIdAndJadwalIdAndPart(
        Exec db,
        const std::string& peserta_id,
        const std::string& jadwal_id,
        std::int64_t part) = 0;
    // The slots of several attempts at once, each attempt's as
    // FindByPesertaIdAndJadwalIdAndBanksoalId reads them, in the order given.
    struct AttemptKey {
        std::string peserta_id, jadwal_id, banksoal_id;
    };
    virtual Result<std::vector<std::vector<JawabanPeserta>>> FindByAttempts(
        Exec db, const std::vector<AttemptKey>& attempts) = 0;
    virtual Result<std::vector<JawabanPeserta>> FindByPesertaIdAndJadwalIdAndBanksoalId(
        Exec db,
        const std::string& peserta_id,
        const std::string& jadwal_id,
        const std::string& banksoal_id) = 0;
    // Nothing is read for an empty list.
    virtual Result<std::vector<JawabanPeserta>> FindByJadwalIdAndPesertaIds(
        Exec db, const std::string& jadwal_id, const std::vector<std::string>& peserta_ids) = 0;
    // Whether the attempt has any slot, in any part: a sheet is built once.
    virtual Result<bool> ExistsByPesertaIdAndJadwalId(Exec db,
                                                      const std::string& peserta_id,
                                                      const std::string& jadwal_id) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status SaveAll(Exec db, const std::vector<JawabanPeserta>& list) = 0;
    // Every column from the record (correction and the AI check, which read
    // the row in the same transaction).
    virtual Status Update(Exec db, const JawabanPeserta& row) = 0;
    // point 0, checked and iscorrect false; the answer itself stays.
    virtual Status ResetChecked(Exec db,
                                const std::string& jadwal_id,
                                const std::string& banksoal_id,
                                const std::string& peserta_id) = 0;
    // Every part of the attempt.
    virtual Status DeleteByBanksoalAndPesertaAndJadwal(Exec db,
                                                       const std::string& banksoal_id,
                                                       const std::string& peserta_id,
                                                       const std::string& jadwal_id) = 0;
    virtual Status DeleteAll(Exec db) = 0;
    // True when any answer row points at the bank.
    virtual Result<bool> ExistsByBanksoalId(Exec db, const std::string& banksoal_id) = 0;
    virtual Result<bool> ExistsByBanksoalIdSoalId(Exec db,
                                                  const std::string& banksoal_id,
                                                  const std::string& soal_id) = 0;
    // Unchecked answers of finished attempts per bank, for the listed types.
    virtual Result<std::vector<BanksoalCorrection>> SelectBanksoalIdNotChecked(
        Exec db, const std::vector<int>& tipe_soals) = 0;
    // A page below 1 reads as 1, a perPage below 1 as 1.
    virtual Result<dto::Pagination<JawabanPeserta>> SelectNotChecked(
        Exec db, const dto::QueryAnswer& query) = 0;

    // The participant's running attempt of today (as the attempts'
    // FindActiveLatestByPesertaId finds it) and, in the same statement, their
    // slot slot_id whatever its schedule (none when it is not theirs): what an
    // answer checks before it is stored.
    virtual Result<AttemptWithSlots> FindActiveLatestWithSlot(Exec db,
                                                              const std::string& peserta_id,
                                                              const std::string& slot_id) = 0;
    // The same read, the type of the slot's question, and in the same
    // statement the answer stored (jawab, updated_at = now) where every check
    // of an answer holds: a running attempt, its own slot of that attempt's
    // schedule, not more than grace_s past the attempt's working time at now
    // (the start and now read as local wall-clock times), a question the
    // database holds, of a type whose bit is set in valid_types (0 to 62).
    // answered is false where the type's bit is set in blank_types. The write
    // is UpdateAnswer's; a start time not in the server's form stores
    // nothing, one in that form that is no date fails the statement. Outside
    // a transaction, concurrent calls share it. stored says whether every
    // check held; where one did not, read and tipe_soal tell which.
    struct AnswerStored {
        AttemptWithSlots read;
        std::optional<std::int64_t> tipe_soal;  // none: no such question
        bool stored = false;
    };
    virtual Result<AnswerStored> StoreAnswer(const base::Ctx& ctx,
                                             const std::string& peserta_id,
                                             const std::string& slot_id,
                                             const std::string& jawab,
                                             std::uint64_t valid_types,
                                             std::uint64_t blank_types,
                                             std::int64_t grace_s,
                                             base::SystemTime now) = 0;
    // The answer road's writes. slot_id and peserta_id name the slot,
    // ujian_id the participant's running attempt, whose schedule the slot
    // must belong to.
    virtual Result<bool> UpdateAnswer(Exec db,
                                      const std::string& slot_id,
                                      const std::string& peserta_id,
                                      const std::string& ujian_id,
                                      const std::string& jawab,
                                      bool answered,
                                      base::SystemTime at) = 0;
    virtual Result<bool> UpdateRagu(Exec db,
                                    const std::string& slot_id,
                                    const std::string& peserta_id,
                                    const std::string& ujian_id,
                                    bool ragu) = 0;
    // Appends the image to the essay answer's list while the list holds fewer
    // than max_images; an answer that is not an essay object starts afresh
    // with an empty text.
    virtual Result<bool> AppendImage(Exec db,
                                     const std::string& slot_id,
                                     const std::string& peserta_id,
                                     const std::string& ujian_id,
                                     const dto::AnswerImage& image,
                                     int max_images,
                                     base::SystemTime at) = 0;
    // Scoring of a finished attempt: the three columns it owns.
    virtual Status UpdateScore(
        Exec db, const std::string& slot_id, bool iscorrect, double point, bool checked) = 0;
    // The same for many slots in one statement.
    struct Score {
        std::string slot_id;
        bool iscorrect = false;
        double point = 0;
        bool checked = true;
    };
    virtual Status UpdateScores(Exec db, const std::vector<Score>& scores) = 0;
};

// The participant's side of a running attempt: the paper read, which is also
// the attempt's clock, and the three answer writes. The participant is the
// one signed in on ctx.
class JawabanPesertaService {
public:
    virtual ~JawabanPesertaService() = default;
    virtual Result<dto::DeltaRes> Index(const base::Ctx& ctx) = 0;
    // Whether the caller's attempt, as this process last read it, has run
    // out of time, so that its next paper read finishes it. Memory only.
    virtual bool TimeOver(const base::Ctx& ctx) = 0;
    virtual Status Store(const base::Ctx& ctx, const std::string& id, const std::string& jawab) = 0;
    virtual Status Doubt(const base::Ctx& ctx, const std::string& id, bool ragu) = 0;
    virtual Result<dto::UploadAnswerRes> Upload(const base::Ctx& ctx,
                                                const std::string& id,
                                                const std::string& data_url) = 0;
};

}  // namespace domain
