#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/auth.hpp"
#include "dto/pagination.hpp"
#include "dto/peserta.hpp"
#include "dto/peserta_req.hpp"
#include "internal/base/types.hpp"

namespace domain {

// A row of pesertas. Antiblock is spelled so that its column is antiblock.
struct Peserta {
    std::string Id;
    std::int64_t Sesi = 0;
    std::string NoUjian;
    std::string AgamaId;
    std::string JurusanId;
    std::string Nama;
    std::string Password;  // kept readable: staff list it and student cards print it
    std::optional<std::string> ApiToken;
    std::int64_t Status = 0;  // 1 active, 0 blocked
    std::optional<std::string> BlockReason;
    bool Antiblock = false;
    std::optional<std::string> Ava;  // path below the storage folder
    base::NullTime BlockedAt, CreatedAt, UpdatedAt;
    base::NullTime LoginAt;  // when the token of ApiToken was issued
    std::int64_t LoginFailures = 0;
    base::NullTime LoginFailedAt;  // start of the window LoginFailures counts in
};
BOOST_DESCRIBE_STRUCT(Peserta,
                      (),
                      (Id,
                       Sesi,
                       NoUjian,
                       AgamaId,
                       JurusanId,
                       Nama,
                       Password,
                       ApiToken,
                       Status,
                       BlockReason,
                       Antiblock,
                       Ava,
                       BlockedAt,
                       CreatedAt,
                       UpdatedAt,
                       LoginAt,
                       LoginFailures,
                       LoginFailedAt))

// What the participant guard caches of a signed-in participant: no password,
// no token.
struct PesertaIdentity {
    std::string Id, NoUjian, Nama, Ava;
};
BOOST_DESCRIBE_STRUCT(PesertaIdentity, (), (Id, NoUjian, Nama, Ava))

class PesertaRepository {
public:
    virtual ~PesertaRepository() = default;
    // Single-row reads answer the empty record (Id "") when nothing matches.
    virtual Result<Peserta> FindById(Exec db, const std::string& id) = 0;
    virtual Result<std::vector<Peserta>> FindByIds(Exec db,
                                                   const std::vector<std::string>& ids) = 0;
    // Exact and case-sensitive; exam numbers are unique.
    virtual Result<Peserta> FindByNoUjian(Exec db, const std::string& no_ujian) = 0;
    virtual Result<std::vector<Peserta>> FindByNoUjians(Exec db,
                                                        const std::vector<std::string>& nos) = 0;
    virtual Result<Peserta> FindByApiToken(Exec db, const std::string& digest) = 0;
    // Distinct participants by exam number; ignores FilterLogin, Status and
    // the page.
    virtual Result<std::vector<Peserta>> Find(Exec db, const dto::QueryPeserta& q) = 0;
    // One page by exam number; to is offset + rows on the page + 1.
    virtual Result<dto::Pagination<Peserta>> Paginate(Exec db, const dto::QueryPeserta& q) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status Save(Exec db, const std::vector<Peserta>& list) = 0;
    // The columns an edit names (sesi, no_ujian, agama_id, jurusan_id, nama,
    // password, status, block_reason, blocked_at, ava); never the token.
    virtual Status UpdateDetail(Exec db, const Peserta& p) = 0;
    // Blocked participants of the list become active, reason and time cleared.
    virtual Status Activate(Exec db, const std::vector<std::string>& ids) = 0;
    // Active participants of the list become blocked with reason and time.
    virtual Status Block(Exec db,
                         const std::vector<std::string>& ids,
                         const std::string& reason,
                         base::SystemTime at) = 0;
    virtual Status SetPassword(Exec db,
                               const std::string& id,
                               const std::string& password,
                               base::SystemTime at) = 0;
    // ava of the participant of each exam number (parallel lists).
    virtual Status SetAvaByNoUjians(Exec db,
                                    const std::vector<std::string>& nos,
                                    const std::vector<std::string>& avas) = 0;
    virtual Status SetNullApiToken(Exec db, const std::string& digest) = 0;
    // Clears api_token of the listed participants; answers the tokens it
    // cleared, so their cached identities can be dropped.
    virtual Result<std::vector<std::string>> SetNullApiTokenByIds(
        Exec db, const std::vector<std::string>& ids) = 0;
    // Answers the tokens of the deleted rows that were signed in.
    virtual Result<std::vector<std::string>> DeleteByIds(Exec db,
                                                         const std::vector<std::string>& ids) = 0;
    // Every row (full restore).
    virtual Status DeleteAll(Exec db) = 0;

    // Binds the device row device_id to the participant and, unless the
    // participant is locked out (at least max_failures failures counted in a
    // window that started after window_start), stores a new token's digest
    // and issue time and clears the failure count. The device is bound in
    // either case. Answers the digest it replaced ("" when none), nullopt
    // when no token was stored.
    virtual Result<std::optional<std::string>> SignIn(Exec db,
                                                      const std::string& id,
                                                      const std::string& device_id,
                                                      const std::string& digest,
                                                      base::SystemTime at,
                                                      std::int64_t max_failures,
                                                      base::SystemTime window_start) = 0;
    // Counts one wrong password: a window that started at or before
    // window_start is over, and the count starts again at `at`. Answers the
    // count in the current window.
    virtual Result<std::int64_t> CountLoginFailure(Exec db,
                                                   const std::string& id,
                                                   base::SystemTime at,
                                                   base::SystemTime window_start) = 0;
    // Blocks the participant with reason and time and signs it out; answers
    // the digest it cleared ("" when none).
    virtual Result<std::string> BlockSignOut(Exec db,
                                             const std::string& id,
                                             const std::string& reason,
                                             base::SystemTime at) = 0;
};

class PesertaService {
public:
    virtual ~PesertaService() = default;
    virtual Result<std::vector<dto::PesertaData>> Select(const base::Ctx& ctx,
                                                         dto::QueryPeserta q) = 0;
    virtual Result<dto::Pagination<dto::PesertaDetailData>> Index(const base::Ctx& ctx,
                                                                  dto::QueryPeserta q) = 0;
    virtual Result<dto::Pagination<dto::PesertaData>> IndexLogin(const base::Ctx& ctx,
                                                                 dto::QueryPeserta q) = 0;
    virtual Status ResetLogin(const base::Ctx& ctx, const std::vector<std::string>& ids) = 0;
    virtual Status Store(const base::Ctx& ctx, const dto::CreatePesertaReq& req) = 0;
    // req.id names the participant.
    virtual Status Update(const base::Ctx& ctx, const dto::CreatePesertaReq& req) = 0;
    virtual Status Delete(const base::Ctx& ctx, const std::vector<std::string>& ids) = 0;
    virtual Status Activate(const base::Ctx& ctx, const std::vector<std::string>& ids) = 0;
    virtual Status InActivate(const base::Ctx& ctx,
                              const std::vector<std::string>& ids,
                              const std::string& reason) = 0;
    virtual Status ReGeneratePassword(const base::Ctx& ctx,
                                      const std::vector<std::string>& ids) = 0;
    virtual Status StoreFromExcel(const base::Ctx& ctx, const std::string& path) = 0;
    virtual Status BulkPhoto(const base::Ctx& ctx, const std::string& path) = 0;
};

}  // namespace domain
