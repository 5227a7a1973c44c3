/*
 * Gives lookups of religions in two layers: the repository returns stored rows over a connection
 * handle the caller passes in, while the service takes only the call's context and returns
 * transfer records.
 */
#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/jurusan.hpp"
#include "internal/base/types.hpp"

namespace domain {

// Religions are provisioned outside the program: nothing here writes them.
struct Agama {
    std::string Id, Kode, Nama;
    base::NullTime CreatedAt, UpdatedAt;
};
// Code that walks the described members sees only the names listed here, so a new field must be
// added to this list too.
BOOST_DESCRIBE_STRUCT(Agama, (), (Id, Kode, Nama, CreatedAt, UpdatedAt))

class AgamaRepository {
public:
    virtual ~AgamaRepository() = default;
    // Ordered by name.
    virtual Result<std::vector<Agama>> Find(Exec db) = 0;
    virtual Result<Agama> FindById(Exec db, const std::string& id) = 0;
    // No order is promised here, unlike Find, so match rows to the request by Id, not by position.
    virtual Result<std::vector<Agama>> FindByIds(Exec db, const std::vector<std::string>& ids) = 0;
    virtual Result<std::vector<Agama>> FindByCodes(Exec db,
                                                   const std::vector<std::string>& codes) = 0;
};

class AgamaService {
public:
    virtual ~AgamaService() = default;
    virtual Result<std::vector<dto::AgamaData>> Select(const base::Ctx& ctx) = 0;
};

}  // namespace domain
