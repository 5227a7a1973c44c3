#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "domain/db.hpp"

namespace domain {

// A row of personal_access_tokens; Token holds the digest, never the token.
struct AccessToken {
    std::string TokenableType, TokenableId, Name, Token;
};
BOOST_DESCRIBE_STRUCT(AccessToken, (), (TokenableType, TokenableId, Name, Token))

class AccessTokenRepository {
public:
    virtual ~AccessTokenRepository() = default;
    virtual Status Save(Exec db, AccessToken t) = 0;
    // The empty record when no row holds the digest.
    virtual Result<AccessToken> FindByToken(Exec db, const std::string& digest) = 0;
    virtual Status DeleteByToken(Exec db, const std::string& digest) = 0;
    virtual Result<std::vector<AccessToken>> FindByUserId(Exec db, const std::string& user_id) = 0;
};

}  // namespace domain
