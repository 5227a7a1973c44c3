#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/matpel_req.hpp"
#include "internal/base/types.hpp"

namespace domain {

// A row of matpels. JurusanId and Correctors hold compact JSON lists of ids;
// the ids are not checked against their tables.
struct Matpel {
    std::string Id, KodeMapel;
    std::optional<std::string> JurusanId, AgamaId, Correctors, Nama;
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(Matpel,
                      (),
                      (Id, KodeMapel, JurusanId, AgamaId, Correctors, Nama, CreatedAt, UpdatedAt))

class MatpelRepository {
public:
    virtual ~MatpelRepository() = default;
    // Ordered by name.
    virtual Result<std::vector<Matpel>> Find(Exec db) = 0;
    // The empty record (Id "") when no row matches.
    virtual Result<Matpel> FindById(Exec db, const std::string& id) = 0;
    virtual Result<std::vector<Matpel>> FindByIds(Exec db, const std::vector<std::string>& ids) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status Save(Exec db, const std::vector<Matpel>& list) = 0;
    virtual Status Update(Exec db, const Matpel& m) = 0;
    virtual Status DeleteById(Exec db, const std::string& id) = 0;
    virtual Status DeleteAll(Exec db) = 0;
};

class MatpelService {
public:
    virtual ~MatpelService() = default;
    virtual Result<std::vector<dto::MatpelData>> Index(const base::Ctx& ctx) = 0;
    virtual Result<std::vector<dto::MatpelShort>> Select(const base::Ctx& ctx) = 0;
    virtual Status Store(const base::Ctx& ctx, const dto::MatpelReq& req) = 0;
    // req.id names the subject.
    virtual Status Update(const base::Ctx& ctx, const dto::MatpelReq& req) = 0;
    // One id, or several joined by ",".
    virtual Status Delete(const base::Ctx& ctx, const std::string& ids) = 0;
    virtual Status StoreFromExcel(const base::Ctx& ctx, const std::string& path) = 0;
};

}  // namespace domain
