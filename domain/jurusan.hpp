/*
 * Declares the major record and two abstract layers over it. The repository reads and writes plain
 * records through the Exec passed to each call, while the service takes the caller's context and
 * exchanges dto types. Neither interface keeps state, so whatever a call needs arrives as its
 * arguments.
 */
#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/jurusan.hpp"
#include "dto/jurusan_req.hpp"

namespace domain {

struct Jurusan {
    std::string Id, Kode, Nama;
};
// A field added to the struct has to be listed here too, since code that walks the described
// members sees only these. The empty parentheses mean no base classes.
BOOST_DESCRIBE_STRUCT(Jurusan, (), (Id, Kode, Nama))

class JurusanRepository {
public:
    virtual ~JurusanRepository() = default;
    // Ordered by name.
    virtual Result<std::vector<Jurusan>> Find(Exec db) = 0;
    virtual Result<Jurusan> FindById(Exec db, const std::string& id) = 0;
    virtual Result<std::vector<Jurusan>> FindByIds(Exec db,
                                                   const std::vector<std::string>& ids) = 0;
    virtual Result<std::vector<Jurusan>> FindByCodes(Exec db,
                                                     const std::vector<std::string>& codes) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status Save(Exec db, const std::vector<Jurusan>& list) = 0;
    virtual Status Update(Exec db, const Jurusan& j) = 0;
    virtual Status DeleteById(Exec db, const std::string& id) = 0;
    virtual Status DeleteAll(Exec db) = 0;
};

class JurusanService {
public:
    virtual ~JurusanService() = default;
    virtual Result<std::vector<dto::JurusanData>> Select(const base::Ctx& ctx) = 0;
    virtual Status Store(const base::Ctx& ctx, const dto::JurusanReq& req) = 0;
    // req.id names the major.
    virtual Status Update(const base::Ctx& ctx, const dto::JurusanReq& req) = 0;
    virtual Status Delete(const base::Ctx& ctx, const std::string& id) = 0;
};

}  // namespace domain
