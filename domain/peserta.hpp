#pragma once

#include <boost/describe/class.hpp>
#include <string>

#include "domain/db.hpp"

namespace domain {

// A participant's row as far as the token check reads it; in field-name JSON
// (the cached identity) the keys are the member names.
struct PesertaIdentity {
    std::string Id, NoUjian, Nama, Ava;
};
BOOST_DESCRIBE_STRUCT(PesertaIdentity, (), (Id, NoUjian, Nama, Ava))

class PesertaRepository {
public:
    virtual ~PesertaRepository() = default;
    // The row whose api_token equals the digest; the empty record when none.
    virtual Result<PesertaIdentity> FindByApiToken(Exec db, const std::string& digest) = 0;
};

}  // namespace domain
