#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/pagination.hpp"
#include "dto/soal.hpp"

namespace domain {

// A row of soals. Pertanyaan is HTML with the asset base URL written as
// "{{.BaseURL}}" (type 16: a TipeSoal16Question as JSON); it is the one column
// besides jawaban_soals.text_jawaban that the column cipher covers.
struct Soal {
    std::string Id, BanksoalId;
    std::optional<std::string> CompetenceItemId;
    int TipeSoal = 0;
    bool CaseSensitive = false;
    std::string Pertanyaan;
    int Layout = 0;
    bool AbsoluteEval = false;
    int Sequence = 0;
    bool PaperAnswer = false;
    std::optional<std::string> Supports;  // a JSON object of texts; never enciphered
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(Soal,
                      (),
                      (Id,
                       BanksoalId,
                       CompetenceItemId,
                       TipeSoal,
                       CaseSensitive,
                       Pertanyaan,
                       Layout,
                       AbsoluteEval,
                       Sequence,
                       PaperAnswer,
                       Supports,
                       CreatedAt,
                       UpdatedAt))

// A row of jawaban_soals: an option, pair, pointer or answer key of a question
// in the layout of its type.
struct JawabanSoal {
    std::string Id, SoalId;
    std::optional<std::string> TextJawaban;
    bool Correct = false;
    std::optional<std::string> LabelMark;  // "A" to "Z" for types 1, 3, 4; "" otherwise
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(JawabanSoal,
                      (),
                      (Id, SoalId, TextJawaban, Correct, LabelMark, CreatedAt, UpdatedAt))

// The number of questions of one type in one bank.
struct SoalInputted {
    std::string BanksoalId;
    std::optional<int> Total;
    std::optional<int> TipeSoal;
};
BOOST_DESCRIBE_STRUCT(SoalInputted, (), (BanksoalId, Total, TipeSoal))

// With the column cipher on, Pertanyaan is enciphered on every write and
// deciphered on every read; a text that does not decipher (written while the
// cipher was off) is read as stored.
class SoalRepository {
public:
    virtual ~SoalRepository() = default;
    virtual Status DeleteAll(Exec db) = 0;
    virtual Status DeleteById(Exec db, const std::vector<std::string>& ids) = 0;
    // sequence_type 0: by tipe_soal, created_at; 1: by sequence; else as stored.
    virtual Result<std::vector<Soal>> FindByBanksoalId(Exec db,
                                                       const std::string& banksoal_id,
                                                       int sequence_type) = 0;
    // By tipe_soal, created_at.
    virtual Result<std::vector<Soal>> FindByBanksoalIds(Exec db,
                                                        const std::vector<std::string>& ids) = 0;
    // The empty record (Id "") when no row matches.
    virtual Result<Soal> FindById(Exec db, const std::string& id) = 0;
    // By created_at.
    virtual Result<std::vector<Soal>> FindByIds(Exec db, const std::vector<std::string>& ids) = 0;
    // The first question of the bank created strictly after the time; the
    // empty record when there is none.
    virtual Result<Soal> FindNextCreatedAt(Exec db,
                                           const std::string& banksoal_id,
                                           base::SystemTime after) = 0;
    // One row per bank and type that has questions; no order.
    virtual Result<std::vector<SoalInputted>> Inputted(Exec db,
                                                       const std::vector<std::string>& ids) = 0;
    // By created_at, whatever the bank's sequence type.
    virtual Result<dto::Pagination<Soal>> Paginate(Exec db, const dto::QuerySoal& query) = 0;
    virtual Status Save(Exec db, const Soal& soal) = 0;
    // Every row in one statement; nothing for an empty list.
    virtual Status SaveAll(Exec db, const std::vector<Soal>& list) = 0;
    // Writes every column, id, created_at and sequence included.
    virtual Status Update(Exec db, const Soal& soal) = 0;
    // Only the sequence column, so an edit running beside it is kept.
    virtual Status UpdateSequence(Exec db, const std::string& id, int sequence) = 0;
};

// With the column cipher on, every non-NULL TextJawaban is enciphered on write
// and deciphered on read, as for questions.
class JawabanSoalRepository {
public:
    virtual ~JawabanSoalRepository() = default;
    virtual Status DeleteAll(Exec db) = 0;
    // The question's rows whose id is not listed (all of them for an empty list).
    virtual Status DeleteNotIn(Exec db,
                               const std::string& soal_id,
                               const std::vector<std::string>& keep) = 0;
    virtual Result<JawabanSoal> FindById(Exec db, const std::string& id) = 0;
    // By created_at over all listed questions.
    virtual Result<std::vector<JawabanSoal>> FindBySoalIds(
        Exec db, const std::vector<std::string>& soal_ids) = 0;
    virtual Status Save(Exec db, const JawabanSoal& row) = 0;
    // Every row in one statement; nothing for an empty list.
    virtual Status SaveAll(Exec db, const std::vector<JawabanSoal>& rows) = 0;
    // Writes every column, id and created_at included.
    virtual Status Update(Exec db, const JawabanSoal& row) = 0;
};

// The editor's questions of a bank. Roles other than "EVIL" and "OPRA"
// change questions only in banks they authored.
class SoalService {
public:
    virtual ~SoalService() = default;
    // req.banksoal_id names the bank; types that build nothing store nothing.
    virtual Status Create(const base::Ctx& ctx, const dto::CreateSoalReq& req) = 0;
    // Ids that name no question are passed over.
    virtual Status Destroy(const base::Ctx& ctx, const std::vector<std::string>& ids) = 0;
    // Refused for a locked bank.
    virtual Result<dto::Pagination<dto::SoalData>> Index(const base::Ctx& ctx,
                                                         const dto::QuerySoal& query) = 0;
    // The id of the bank's next question by creation time.
    virtual Result<std::string> Next(const base::Ctx& ctx, const std::string& id) = 0;
    // The editor record of a stored question, with used set.
    virtual Result<dto::CreateSoalReq> Reverse(const base::Ctx& ctx, const std::string& id) = 0;
    // req.id names the question; its bank, creation time and sequence stay.
    virtual Status Update(const base::Ctx& ctx, const dto::CreateSoalReq& req) = 0;
    virtual Status UpdateSequence(const base::Ctx& ctx, const dto::SoalSequenceReq& req) = 0;
};

}  // namespace domain
