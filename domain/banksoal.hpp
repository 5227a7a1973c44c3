#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/banksoal.hpp"
#include "dto/banksoal_req.hpp"
#include "internal/base/types.hpp"

namespace domain {

// A row of banksoals. Persen holds a TipeSoalCounter as compact JSON,
// Supports a JSON list of support entries (or the literal null once emptied);
// CodeNNMax is the most questions of type NN one paper takes.
struct Banksoal {
    std::string Id;
    std::optional<std::string> CompetenceId;
    std::string KodeBanksoal;
    bool IsLocked = false;
    std::int64_t SequenceType = 0;
    std::optional<std::string> KeyLock, LockBy, Persen, MatpelId, Author;
    std::int64_t Code01Max = 0, Code02Max = 0, Code03Max = 0, Code04Max = 0, Code05Max = 0,
                 Code06Max = 0, Code07Max = 0, Code08Max = 0, Code09Max = 0, Code10Max = 0,
                 Code11Max = 0, Code12Max = 0, Code13Max = 0, Code14Max = 0, Code15Max = 0,
                 Code16Max = 0;
    base::NullTime CreatedAt, UpdatedAt;
    std::optional<std::string> Supports;
};
BOOST_DESCRIBE_STRUCT(Banksoal,
                      (),
                      (Id,
                       CompetenceId,
                       KodeBanksoal,
                       IsLocked,
                       SequenceType,
                       KeyLock,
                       LockBy,
                       Persen,
                       MatpelId,
                       Author,
                       Code01Max,
                       Code02Max,
                       Code03Max,
                       Code04Max,
                       Code05Max,
                       Code06Max,
                       Code07Max,
                       Code08Max,
                       Code09Max,
                       Code10Max,
                       Code11Max,
                       Code12Max,
                       Code13Max,
                       Code14Max,
                       Code15Max,
                       Code16Max,
                       CreatedAt,
                       UpdatedAt,
                       Supports))

class BanksoalRepository {
public:
    virtual ~BanksoalRepository() = default;
    virtual Status DeleteAll(Exec db) = 0;
    virtual Status DeleteById(Exec db, const std::string& id) = 0;
    // Newest first.
    virtual Result<std::vector<Banksoal>> Find(Exec db) = 0;
    virtual Result<std::vector<Banksoal>> FindByAuthor(Exec db, const std::string& author) = 0;
    // The empty record (Id "") when no row matches.
    virtual Result<Banksoal> FindByCode(Exec db, const std::string& code) = 0;
    virtual Result<Banksoal> FindById(Exec db, const std::string& id) = 0;
    // No order.
    virtual Result<std::vector<Banksoal>> FindByIds(Exec db,
                                                    const std::vector<std::string>& ids) = 0;
    // Newest first; a page below 1 reads as 1 and a perPage below 1 as 35.
    virtual Result<dto::Pagination<Banksoal>> Paginate(Exec db, const dto::QueryBanksoal& q) = 0;
    virtual Status Save(Exec db, const Banksoal& b) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status SaveAll(Exec db, const std::vector<Banksoal>& list) = 0;
    // Every column of the row with b.Id.
    virtual Status Update(Exec db, const Banksoal& b) = 0;
};

class BanksoalService {
public:
    virtual ~BanksoalService() = default;
    // ErrValidation when the bank's supports would grow past their limit.
    virtual Status AddSupport(const base::Ctx& ctx,
                              const std::string& id,
                              const dto::BanksoalSupportData& entry) = 0;
    virtual Status Delete(const base::Ctx& ctx, const std::string& id) = 0;
    // A copy of the bank, its questions and options under a new code.
    virtual Status Duplicate(const base::Ctx& ctx, const std::string& id) = 0;
    virtual Status Paste(const base::Ctx& ctx, const dto::BanksoalPasteReq& req) = 0;
    virtual Status Transfer(const base::Ctx& ctx, const dto::BanksoalTransfer& req) = 0;
    // The asset address of the bank's new backup archive.
    virtual Result<std::string> Backup(const base::Ctx& ctx, const std::string& id) = 0;
    // path: an archive on the server's disk; it becomes a new bank.
    virtual Status Restore(const base::Ctx& ctx, const std::string& path) = 0;
    virtual Status DeleteSupport(const base::Ctx& ctx,
                                 const std::string& id,
                                 const std::string& code) = 0;
    virtual Result<dto::Pagination<dto::BanksoalData>> Index(const base::Ctx& ctx,
                                                             const dto::QueryBanksoal& q) = 0;
    // req.id names the bank.
    virtual Status Locked(const base::Ctx& ctx, const dto::BaksoalLockReq& req) = 0;
    virtual Status Save(const base::Ctx& ctx, const dto::BanksoalCreateReq& req) = 0;
    // Fails when the bank has no question (an unknown bank has none).
    virtual Result<dto::BanksoalPreview> Preview(const base::Ctx& ctx, const std::string& id) = 0;
    // Null data when there is no bank.
    virtual Result<std::optional<std::vector<dto::BanksoalShort>>> Select(const base::Ctx& ctx) = 0;
    virtual Result<dto::BanksoalInquiry> Show(const base::Ctx& ctx, const std::string& id) = 0;
    virtual Status Unlocked(const base::Ctx& ctx, const dto::BaksoalLockReq& req) = 0;
    // req.id names the bank.
    virtual Status Update(const base::Ctx& ctx, const dto::BanksoalCreateReq& req) = 0;
};

}  // namespace domain
