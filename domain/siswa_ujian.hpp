#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/pagination.hpp"
#include "dto/siswa_ujian.hpp"
#include "internal/base/types.hpp"

namespace domain {

// Attempt states; no other value is written.
inline constexpr std::int64_t kUjianEnrolled = 0;
inline constexpr std::int64_t kUjianRunning = 1;
inline constexpr std::int64_t kUjianFinished = 3;

// A row of siswa_ujians: one participant's attempt at one schedule (one per
// pair, kept by a unique index). The three time texts are local clock time
// "YYYY-MM-DD HH:MM:SS"; MulaiUjianShadow is the exam clock's reference,
// moved later by the length of a pause.
struct SiswaUjian {
    std::string Id;
    std::string PesertaId;
    std::string JadwalId;
    std::string BanksoalId;
    std::optional<std::string> MulaiUjian;
    std::optional<std::string> MulaiUjianShadow;
    std::optional<std::string> SelesaiUjian;
    std::int64_t SisaWaktu = 0;
    std::int64_t StatusUjian = 0;
    std::int64_t OutUjianCounter = 0;
    std::int64_t LastPart = 0;
    bool TransitionState = false;
    std::int64_t TransitionStart = 0;  // seconds since 1970 UTC; 0 when none
    std::optional<std::string> Token;
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(SiswaUjian,
                      (),
                      (Id,
                       PesertaId,
                       JadwalId,
                       BanksoalId,
                       MulaiUjian,
                       MulaiUjianShadow,
                       SelesaiUjian,
                       SisaWaktu,
                       StatusUjian,
                       OutUjianCounter,
                       LastPart,
                       TransitionState,
                       TransitionStart,
                       Token,
                       CreatedAt,
                       UpdatedAt))

// The running attempt with answer slots of it, read together; with the
// answer slots' records (domain/jawaban_peserta.hpp).
struct AttemptWithSlots;

// The columns an attempt update writes, one bit per member in declared
// order. Writers of one attempt race (a paper read and a part change), so
// each writes only what it changed.
using SiswaUjianCols = std::uint32_t;
namespace su {
inline constexpr SiswaUjianCols kBanksoalId = 1u << 3;
inline constexpr SiswaUjianCols kMulaiUjian = 1u << 4;
inline constexpr SiswaUjianCols kMulaiUjianShadow = 1u << 5;
inline constexpr SiswaUjianCols kSelesaiUjian = 1u << 6;
inline constexpr SiswaUjianCols kSisaWaktu = 1u << 7;
inline constexpr SiswaUjianCols kStatusUjian = 1u << 8;
inline constexpr SiswaUjianCols kOutUjianCounter = 1u << 9;
inline constexpr SiswaUjianCols kLastPart = 1u << 10;
inline constexpr SiswaUjianCols kTransitionState = 1u << 11;
inline constexpr SiswaUjianCols kTransitionStart = 1u << 12;
inline constexpr SiswaUjianCols kToken = 1u << 13;
inline constexpr SiswaUjianCols kCreatedAt = 1u << 14;
inline constexpr SiswaUjianCols kUpdatedAt = 1u << 15;
}  // namespace su

class SiswaUjianRepository {
public:
    virtual ~SiswaUjianRepository() = default;
    // Single-row reads give the empty record (Id "") when nothing matches;
    // list reads have no order; an empty id list answers without a statement.
    virtual Result<SiswaUjian> FindById(Exec db, const std::string& id) = 0;
    // The attempts of ids, locked for their finish in the order of their
    // ids (as the batched clock writes and answers lock them), as they are
    // once the lock is held; an id of no attempt gives nothing.
    virtual Result<std::vector<SiswaUjian>> LockForFinish(Exec db,
                                                          const std::vector<std::string>& ids) = 0;
    // Attempts finished at once, each guarded as Update guards one by the
    // status it was read in: the ids of those written.
    struct Closed {
        std::string id;
        std::int64_t status_was = 0;
        std::optional<std::string> selesai_ujian;
        std::int64_t sisa_waktu = 0;
        base::NullTime updated_at;
    };
    virtual Result<std::vector<std::string>> CloseAll(Exec db, const std::vector<Closed>& rows) = 0;
    virtual Result<std::vector<SiswaUjian>> FindByIds(Exec db,
                                                      const std::vector<std::string>& ids) = 0;
    virtual Result<std::vector<SiswaUjian>> FindByPesertaId(Exec db,
                                                            const std::string& peserta_id) = 0;
    virtual Result<std::vector<SiswaUjian>> FindByJadwalId(Exec db,
                                                           const std::string& jadwal_id) = 0;
    virtual Result<SiswaUjian> FindByPesertaIdAndBanksoalId(Exec db,
                                                            const std::string& peserta_id,
                                                            const std::string& banksoal_id) = 0;
    virtual Result<SiswaUjian> FindByPesertaIdAndJadwalId(Exec db,
                                                          const std::string& peserta_id,
                                                          const std::string& jadwal_id) = 0;
    virtual Result<SiswaUjian> FindByPesertaIdAndBanksoalIdAndJadwalId(
        Exec db,
        const std::string& peserta_id,
        const std::string& banksoal_id,
        const std::string& jadwal_id) = 0;
    virtual Result<std::vector<SiswaUjian>> FindByPesertaIdAndJadwalIds(
        Exec db, const std::string& peserta_id, const std::vector<std::string>& jadwal_ids) = 0;
    // The running attempt of an active schedule enrolled (or resumed) during
    // the current local day, midnight to midnight; the one changed last.
    virtual Result<SiswaUjian> FindActiveLatestByPesertaId(Exec db,
                                                           const std::string& peserta_id) = 0;
    // That attempt and, in the same statement, the slots of its current part
    // oldest first, with what a paper read shows of them: id, question,
    // answer, answered, doubt and paper code; their other members are left
    // empty.
    virtual Result<AttemptWithSlots> FindActiveLatestWithPart(Exec db,
                                                              const std::string& peserta_id) = 0;
    // As FindActiveLatestWithPart, and in the same statement the attempt's
    // clock as UpdateClock writes it (with its lazy commit, so never inside
    // a transaction): the schedule's duration less the whole seconds from
    // the start time to now, both read as local wall-clock times, while that
    // is not over. The caller works the clock out itself and writes it again
    // where the two differ; clock says what was written.
    virtual Result<AttemptWithSlots> FindActiveLatestWithPartTicking(const base::Ctx& ctx,
                                                                     const std::string& peserta_id,
                                                                     base::SystemTime now) = 0;
    // One page of a schedule's attempts, newest first; total counts every
    // attempt of the schedule whatever the filters. A page below 1 reads as
    // 1, a perPage below 1 as 35.
    virtual Result<dto::Pagination<SiswaUjian>> Paginate(Exec db,
                                                         const dto::QuerySiswaUjian& q) = 0;
    // A second attempt of the same participant and schedule fails with
    // kDuplicate.
    virtual Status Save(Exec db, const SiswaUjian& row) = 0;
    // Writes the named columns of row.Id from row, only while the attempt is
    // still in the expected state; false when it is not (or is gone).
    virtual Result<bool> Update(Exec db,
                                const SiswaUjian& row,
                                SiswaUjianCols cols,
                                std::int64_t expected_status) = 0;
    // A poll's clock write (remaining seconds and when), only while the
    // attempt runs; false when it does not. It commits on its own, without
    // waiting for the write-ahead log to reach the disk: the clock is worked
    // out again from the start time on every poll, so a crash can lose only
    // a value the next poll rewrites, and any later answer's commit makes it
    // durable too. Never inside a transaction (so it takes no Tx), since
    // everything committed with it would lose that guarantee as well.
    virtual Result<bool> UpdateClock(const base::Ctx& ctx,
                                     const std::string& id,
                                     std::int64_t sisa_waktu,
                                     const base::NullTime& updated_at) = 0;
    virtual Status DeleteById(Exec db, const std::string& id) = 0;
    virtual Status DeleteAll(Exec db) = 0;
};

// The operator view of a schedule's attempts.
class SiswaUjianService {
public:
    virtual ~SiswaUjianService() = default;
    virtual Result<dto::Pagination<dto::SiswaUjianData>> Index(const base::Ctx& ctx,
                                                               dto::QuerySiswaUjian q) = 0;
    // Signs the participants out and removes each attempt with its answers
    // and result, one attempt per transaction.
    virtual Status Reset(const base::Ctx& ctx, const std::vector<std::string>& ids) = 0;
    // Signs out and scores every running attempt of the list.
    virtual Status Finish(const base::Ctx& ctx, const std::vector<std::string>& ids) = 0;
};

}  // namespace domain
