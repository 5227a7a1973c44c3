#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/hasil_ujian.hpp"
#include "internal/base/types.hpp"

namespace domain {

// A row of hasil_ujians: the one result of one exam attempt (UjianId). For
// each question type NN the answers scored correct and not correct, their
// points, and how many of them were never answered (counted among the wrong
// ones unless scored correct). Too wide for one description: the repository
// names its columns itself, and kHasilUjianCodes reaches a type's four fields.
struct HasilUjian {
    std::string Id, UjianId, BanksoalId, PesertaId, JadwalId;
    double CheckPointMax = 0;
    double CheckPoint = 0;  // (auto + manual) / max * 100
    double CheckPointAuto = 0;
    double CheckPointManual = 0;
    std::int64_t Code01Correct = 0, Code01Wrong = 0;
    double Code01Point = 0;
    std::int64_t Code01Void = 0;
    std::int64_t Code02Correct = 0, Code02Wrong = 0;
    double Code02Point = 0;
    std::int64_t Code02Void = 0;
    std::int64_t Code03Correct = 0, Code03Wrong = 0;
    double Code03Point = 0;
    std::int64_t Code03Void = 0;
    std::int64_t Code04Correct = 0, Code04Wrong = 0;
    double Code04Point = 0;
    std::int64_t Code04Void = 0;
    std::int64_t Code05Correct = 0, Code05Wrong = 0;
    double Code05Point = 0;
    std::int64_t Code05Void = 0;
    std::int64_t Code06Correct = 0, Code06Wrong = 0;
    double Code06Point = 0;
    std::int64_t Code06Void = 0;
    std::int64_t Code07Correct = 0, Code07Wrong = 0;
    double Code07Point = 0;
    std::int64_t Code07Void = 0;
    std::int64_t Code08Correct = 0, Code08Wrong = 0;
    double Code08Point = 0;
    std::int64_t Code08Void = 0;
    std::int64_t Code09Correct = 0, Code09Wrong = 0;
    double Code09Point = 0;
    std::int64_t Code09Void = 0;
    std::int64_t Code10Correct = 0, Code10Wrong = 0;
    double Code10Point = 0;
    std::int64_t Code10Void = 0;
    std::int64_t Code11Correct = 0, Code11Wrong = 0;
    double Code11Point = 0;
    std::int64_t Code11Void = 0;
    std::int64_t Code12Correct = 0, Code12Wrong = 0;
    double Code12Point = 0;
    std::int64_t Code12Void = 0;
    std::int64_t Code13Correct = 0, Code13Wrong = 0;
    double Code13Point = 0;
    std::int64_t Code13Void = 0;
    std::int64_t Code14Correct = 0, Code14Wrong = 0;
    double Code14Point = 0;
    std::int64_t Code14Void = 0;
    std::int64_t Code15Correct = 0, Code15Wrong = 0;
    double Code15Point = 0;
    std::int64_t Code15Void = 0;
    std::int64_t Code16Correct = 0, Code16Wrong = 0;
    double Code16Point = 0;
    std::int64_t Code16Void = 0;
    std::string Duration;  // as "1h5m30s"
    base::NullTime CreatedAt, UpdatedAt;
};

// The four fields of one question type in a result.
struct HasilUjianCode {
    std::int64_t HasilUjian::*correct;
    std::int64_t HasilUjian::*wrong;
    double HasilUjian::*point;
    std::int64_t HasilUjian::*void_;
};

// Index type - 1.
inline constexpr std::array<HasilUjianCode, 16> kHasilUjianCodes{{
    {&HasilUjian::Code01Correct, &HasilUjian::Code01Wrong, &HasilUjian::Code01Point,
     &HasilUjian::Code01Void},
    {&HasilUjian::Code02Correct, &HasilUjian::Code02Wrong, &HasilUjian::Code02Point,
     &HasilUjian::Code02Void},
    {&HasilUjian::Code03Correct, &HasilUjian::Code03Wrong, &HasilUjian::Code03Point,
     &HasilUjian::Code03Void},
    {&HasilUjian::Code04Correct, &HasilUjian::Code04Wrong, &HasilUjian::Code04Point,
     &HasilUjian::Code04Void},
    {&HasilUjian::Code05Correct, &HasilUjian::Code05Wrong, &HasilUjian::Code05Point,
     &HasilUjian::Code05Void},
    {&HasilUjian::Code06Correct, &HasilUjian::Code06Wrong, &HasilUjian::Code06Point,
     &HasilUjian::Code06Void},
    {&HasilUjian::Code07Correct, &HasilUjian::Code07Wrong, &HasilUjian::Code07Point,
     &HasilUjian::Code07Void},
    {&HasilUjian::Code08Correct, &HasilUjian::Code08Wrong, &HasilUjian::Code08Point,
     &HasilUjian::Code08Void},
    {&HasilUjian::Code09Correct, &HasilUjian::Code09Wrong, &HasilUjian::Code09Point,
     &HasilUjian::Code09Void},
    {&HasilUjian::Code10Correct, &HasilUjian::Code10Wrong, &HasilUjian::Code10Point,
     &HasilUjian::Code10Void},
    {&HasilUjian::Code11Correct, &HasilUjian::Code11Wrong, &HasilUjian::Code11Point,
     &HasilUjian::Code11Void},
    {&HasilUjian::Code12Correct, &HasilUjian::Code12Wrong, &HasilUjian::Code12Point,
     &HasilUjian::Code12Void},
    {&HasilUjian::Code13Correct, &HasilUjian::Code13Wrong, &HasilUjian::Code13Point,
     &HasilUjian::Code13Void},
    {&HasilUjian::Code14Correct, &HasilUjian::Code14Wrong, &HasilUjian::Code14Point,
     &HasilUjian::Code14Void},
    {&HasilUjian::Code15Correct, &HasilUjian::Code15Wrong, &HasilUjian::Code15Point,
     &HasilUjian::Code15Void},
    {&HasilUjian::Code16Correct, &HasilUjian::Code16Wrong, &HasilUjian::Code16Point,
     &HasilUjian::Code16Void},
}};

// The final score in percent; 0 when the maximum is 0 (a bank whose items or
// percentages carry no points), never a division by it.
inline double CheckPointOf(double point_auto, double point_manual, double point_max) {
    if (point_max == 0) {
        return 0;
    }
    return (point_auto + point_manual) / point_max * 100;
}

// A row of check_answers: one manual correction of an answer slot (JawabId).
struct CheckAnswer {
    std::string Id, BanksoalId, PesertaId, JawabId, JadwalId, CorrectedBy;
    double Point = 0;
    std::optional<std::string> AiOpinion;  // as stored on the answer when corrected
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(CheckAnswer,
                      (),
                      (Id,
                       BanksoalId,
                       PesertaId,
                       JawabId,
                       JadwalId,
                       CorrectedBy,
                       Point,
                       AiOpinion,
                       CreatedAt,
                       UpdatedAt))

class HasilUjianRepository {
public:
    virtual ~HasilUjianRepository() = default;
    // A second result of the same attempt is refused with kDuplicate.
    virtual Status Save(Exec db, const HasilUjian& h) = 0;
    // The result unless the attempt has one already: false then, and nothing
    // written (a transaction it runs in stays usable).
    virtual Result<bool> SaveIfAbsent(Exec db, const HasilUjian& h) = 0;
    // The same for many at once: the attempts (ujian_id) whose result was
    // written.
    virtual Result<std::vector<std::string>> SaveAllIfAbsent(Exec db,
                                                             const std::vector<HasilUjian>& h) = 0;
    // Every column of the row with h.Id, id and created_at included.
    virtual Status Update(Exec db, const HasilUjian& h) = 0;
    // The empty record (Id "") when no row matches.
    virtual Result<HasilUjian> FindByUjianId(Exec db, const std::string& ujian_id) = 0;
    // The same, holding the row until the caller's transaction ends.
    virtual Result<HasilUjian> FindByUjianIdForUpdate(Exec db, const std::string& ujian_id) = 0;
    virtual Result<HasilUjian> FindById(Exec db, const std::string& id) = 0;
    // No order.
    virtual Result<std::vector<HasilUjian>> FindByJadwalId(Exec db,
                                                           const std::string& jadwal_id) = 0;
    // No order; nothing for an empty list.
    virtual Result<std::vector<HasilUjian>> FindByPesertaIds(
        Exec db, const std::vector<std::string>& peserta_ids) = 0;
    // Newest first, each result once however many of the groups hold its
    // participant; a page below 1 reads as 1 and a perPage below 1 as 35.
    virtual Result<dto::Pagination<HasilUjian>> Paginate(Exec db,
                                                         const dto::QueryHasilUjian& q) = 0;
    // The same filter and order, every row.
    virtual Result<std::vector<HasilUjian>> Find(Exec db, const dto::QueryHasilUjian& q) = 0;
    virtual Status DeleteByUjianId(Exec db, const std::string& ujian_id) = 0;
    virtual Status DeleteAll(Exec db) = 0;
};

class CheckAnswerRepository {
public:
    virtual ~CheckAnswerRepository() = default;
    virtual Status Save(Exec db, const CheckAnswer& c) = 0;
    virtual Status DeleteByJadwalAndPeserta(Exec db,
                                            const std::string& jadwal_id,
                                            const std::string& peserta_id) = 0;
    virtual Status DeleteAll(Exec db) = 0;
};

// The staff's view of results.
class HasilUjianService {
public:
    virtual ~HasilUjianService() = default;
    virtual Result<dto::Pagination<dto::HasilUjianData>> Index(const base::Ctx& ctx,
                                                               const dto::QueryHasilUjian& q) = 0;
    // id is a result's id; an unknown one previews as empty, not as a failure.
    virtual Result<dto::HasilUjianPreviewData> Show(const base::Ctx& ctx,
                                                    const std::string& id) = 0;
    // A new workbook of the schedule's results in the layout ExcelType names
    // ("1", "2" or "3"; anything else is ErrValidation); its public address.
    virtual Result<std::string> Excel(const base::Ctx& ctx, const dto::QueryHasilUjian& q) = 0;
    // Rescores every result of the schedule, one attempt per transaction, so
    // an attempt never stays without its result; each keeps its end time,
    // remaining time and duration. Fails naming how many attempts could not
    // be rescored (and the first reason) once all were tried.
    virtual Status Regenerate(const base::Ctx& ctx, const std::string& jadwal_id) = 0;
};

// A signed-in participant's view of their own results.
class HasilUjianPesertaService {
public:
    virtual ~HasilUjianPesertaService() = default;
    // Only results of schedules that still exist and let participants see them.
    virtual Result<std::vector<dto::HasilUjianShort>> Index(const base::Ctx& ctx,
                                                            const std::string& peserta_id) = 0;
};

}  // namespace domain
